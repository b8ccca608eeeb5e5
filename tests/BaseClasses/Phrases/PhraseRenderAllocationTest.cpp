// Rendering a phrase instance's MIDI events into a reserved event list
// allocates nothing: the audio thread calls it once per phrase and block.
// Part of the allocation-counting program (see CurveRenderAllocationTest.cpp,
// which replaces the allocation functions).
#include "AllocationCounting.h"
#include "MIDICCCurveList.h"
#include "PhraseInstance.h"
#include "TAMIDIEventList.h"

#include <gtest/gtest.h>

namespace
{

using cantivo_test::AllocationScope;

// 64 notes over four bars, with keyswitch articulations, curves on some
// notes and on the definition, some without pitch and some silent.
void Fill(PhraseInstance& phrase)
{
    phrase.position = 512;
    phrase.articulation = (24 << 24) | (100 << 16) | (32 << 8) | 1;
    phrase.def.ccCurves = new MIDICCCurveList();
    MIDICCCurve* volume = phrase.def.ccCurves->AddCC(7, 1, false, -1);
    volume->AddPoint(0, 0.2f, 1.0f, kCurveExponential, false);
    volume->AddPoint(4096, 0.9f, 1.0f, kCurveSincRise, false);
    for (int i = 0; i < 64; i++)
    {
        PhraseNoteEvent note(i * 64, 96, static_cast<short>(48 + i % 30), -1);
        note.renderedNote = note.noteValue;
        note.expression = (i % 13 == 0) ? 0.0f : 0.5f + (i % 5) * 0.1f;
        if (i % 9 == 0)
            note.renderedNote = kRenderedNoteNone;
        if (i % 4 == 0)
            note.articulation = (25 << 24) | (90 << 16) | 0x8000;
        if (i % 8 == 1)
        {
            auto* curves = new MIDICCCurveList();
            MIDICCCurve* bend = curves->AddCC(kCCPitchBend, 1, false, -1);
            bend->AddPoint(0, 0.5f, 1.0f, kCurveExponential, false);
            bend->AddPoint(60, 0.8f, 1.0f, kCurveExponential, false);
            note.SetCurves(curves);
        }
        phrase.renderedNotes.AddEvent(note);
    }
}

TEST(PhraseRenderAllocation, RenderMIDIIntoAReservedListAllocatesNothing)
{
    PhraseInstance phrase(nullptr);
    Fill(phrase);
    TAMIDIEventList events;
    ASSERT_EQ(events.Reserve(100000), 0);
    // One render beforehand: the curves fill their caches on the control
    // side, as the track's render pass does when the phrase changed.
    phrase.RenderMIDI(0, 8192, &events);
    events.Clear();

    long allocations = 0;
    long rendered = 0;
    for (int round = 0; round < 20; round++)
    {
        AllocationScope scope;
        for (int from = 0; from < 5000; from += 37 + round)
        {
            events.Clear();
            if (round % 2 == 1)
                events.Lock(); // a caller that holds the list already
            phrase.RenderMIDI(from, from + 37 + round, &events);
            if (round % 2 == 1)
                events.Unlock();
            rendered += events.CountEvents();
        }
        allocations += scope.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rendered, 1000);
}

} // namespace
