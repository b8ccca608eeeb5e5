/*
 * Checks when the shared MIDI engine token is replaced as references come and go, and that
 * delivering its two callbacks through a sequencer leaves it in place. Each test marks a token by
 * writing a number to mmcLocatePosition, then reads it back through Default to tell whether the
 * token is still the same one. The first test needs a reference count of 0 at its start.
 */
#include <gtest/gtest.h>

#include "Instrument.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"

#include <atomic>

TEST(RTMidiEngineToken, AcquireStartsFreshTokenAndLastReleaseRetiresIt)
{
    ASSERT_EQ(RTMidiEngine::ReferenceCount(), 0);
    // Tests run earlier in the process may have retired tokens too, so only the difference from
    // this count is checked.
    const int retiredBefore = RTMidiEngine::CountRetiredTokens();
    // Default alone neither counts nor replaces.
    RTMidiEngine* early = RTMidiEngine::Default();
    EXPECT_EQ(RTMidiEngine::Default(), early);
    early->mmcLocatePosition = 1234;
    EXPECT_EQ(RTMidiEngine::ReferenceCount(), 0);

    Instrument preview;
    // Puts values other than the defaults in place, so the checks for 0, null and -1 after Acquire
    // can't pass unless it resets them.
    SetCurrentInstrument(nullptr, nullptr, &preview);
    SetCurrentInstrumentChannel(5);
    global_midi_engine = 77;

    RTMidiEngine::Acquire();
    EXPECT_EQ(RTMidiEngine::ReferenceCount(), 1);
    // MIDI input that took the early token just before may still write its
    // Locate position: the token is retired, not freed (ASan checks).
    early->mmcLocatePosition.store(5678);
    EXPECT_EQ(retiredBefore + 1, RTMidiEngine::CountRetiredTokens());
    RTMidiEngine* token = RTMidiEngine::Default();
    EXPECT_NE(token, early);
    EXPECT_EQ(token->mmcLocatePosition.load(), 0u) << "the first Acquire starts a fresh token";
    EXPECT_EQ(global_midi_engine.load(), 0);
    signed char channel = -1;
    EXPECT_EQ(GetCurrentInstrument(&channel), nullptr) << "chord-preview slot cleared";
    EXPECT_EQ(GetCurrentInstrumentPort(), -1);

    token->mmcLocatePosition = 99;
    // The count goes 1, 2, 1: this Acquire isn't the first and this Release isn't the last, so the
    // mark 99 stays.
    RTMidiEngine::Acquire();
    RTMidiEngine::Release();
    EXPECT_EQ(RTMidiEngine::Default()->mmcLocatePosition.load(), 99u) << "still the same token";

    RTMidiEngine::Release();
    EXPECT_EQ(RTMidiEngine::ReferenceCount(), 0);
    token->mmcLocatePosition.store(1); // still valid memory
    // Two by now: early at the first Acquire, token at the last Release.
    EXPECT_EQ(retiredBefore + 2, RTMidiEngine::CountRetiredTokens());
    // An unbalanced release leaves the count at 0 and deletes nothing.
    RTMidiEngine::Release();
    EXPECT_EQ(RTMidiEngine::ReferenceCount(), 0);
    // The old token holds 1 since the store above, so reading 0 shows a different one.
    EXPECT_EQ(RTMidiEngine::Default()->mmcLocatePosition.load(), 0u)
        << "a new token after the last release";
    EXPECT_EQ(RTMidiEngine::Default(), RTMidiEngine::Default());
}

TEST(RTMidiEngineToken, TimerDeliveryOfItsCallbacksOnlyRemovesTheEvents)
{
    RTMidiEngine* token = RTMidiEngine::Default();
    token->mmcLocatePosition = 42;
    RTSequencer seq;
    // Both events are due at once; the sequencer's own timer thread may deliver them before the
    // explicit call, and the checks hold either way.
    seq.AddEventWithTime(0, false, RTMidiEngine::MIDISeqCallback, token, 0x90, 0, 60, 100, 0);
    seq.AddEventWithTime(0, false, RTMidiEngine::MIDISeqRestartTimelineCallback, token, 0xFF, 0, 0,
                         0, 0);
    seq.TimerCallback();
    EXPECT_EQ(seq.CountQueuedEvents(), 0);
    EXPECT_EQ(seq.FindNextInvalidEvent(), 0);
    EXPECT_EQ(RTMidiEngine::Default(), token);
    EXPECT_EQ(token->mmcLocatePosition.load(), 42u);
}
