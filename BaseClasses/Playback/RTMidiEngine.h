#pragma once
// RTMidiEngine: the process-wide token standing for the system's MIDI output.
// Scheduled MIDI events carry its address; in the plug-in the host receives
// the events, so the token has no backend of its own.
//
// Also here: the current instrument that live MIDI input plays (the selected
// track's slot, else the chord-preview slot).
#include <atomic>
#include <cstdint>

class Instrument;
class Track;
struct rt_event;

class RTMidiEngine
{
public:
    // The current token, created on first use; the same object until the
    // last Release. Does not touch the reference count. Safe from any thread.
    static RTMidiEngine* Default();

    // Raises the reference count; the first acquisition clears the current
    // instrument, channel, chord-preview slot and global_midi_engine and
    // starts a fresh token (one made earlier by Default is retired).
    static void Acquire();
    // Lowers the count; at 0 the token is retired (Default then makes a new
    // one). A release without an acquisition does nothing.
    static void Release();
    static int32_t ReferenceCount();
    // Tokens let go by Acquire and Release; kept alive until the process
    // ends, since a reader may still hold one.
    static int CountRetiredTokens();

    // The callback of every scheduled MIDI event: the host receives the
    // events from the song players' owner, so there is nothing to do.
    static void MIDISeqCallback(rt_event* event);
    // The callback of the timeline-restart event of a looping MIDI-only run.
    static void MIDISeqRestartTimelineCallback(rt_event* event);

    // Position of the last MIDI Machine Control Locate, tenths of a ms.
    // Written by the MIDI-input worker, read by the interface.
    std::atomic<uint64_t> mmcLocatePosition{0};
};

// Cleared by the first RTMidiEngine::Acquire.
extern std::atomic<int64_t> global_midi_engine;

// Live MIDI input plays the given track's slot on its channel and port from
// now on; a null track clears the current instrument (channel 0, port -1).
// The second argument is ignored; a non-null chordPreview becomes the
// chord-preview slot first. Not for the audio thread.
void SetCurrentInstrument(Track* track, Instrument* unused, Instrument* chordPreview);
// Stores the channel's low 8 bits.
void SetCurrentInstrumentChannel(int channel);
// The current slot and channel; without one, the chord-preview slot (null
// when there is none) and channel 0. channel may be null.
Instrument* GetCurrentInstrument(signed char* channel);
// The current MIDI port; -1 without a current instrument.
int GetCurrentInstrumentPort();
// The editor's chord-preview slot; null when there is none.
Instrument* GetChordPreviewInstrument();
