#pragma once
// RTMidiEngine: the process-wide token standing for the system's MIDI output.
// Scheduled MIDI events carry its address; in the plug-in the host receives
// the events, so the token has no backend of its own.
//
// Also here: the current instrument that live MIDI input plays (the selected
// track's slot, else the chord-preview slot).
#include <cstdint>

class Instrument;
class Track;

class RTMidiEngine
{
public:
    // The current token, created on first use; the same object until it is
    // released. Safe from any thread.
    static RTMidiEngine* Default();

    // Position of the last MIDI Machine Control Locate, tenths of a ms.
    uint64_t mmcLocatePosition = 0;
};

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
