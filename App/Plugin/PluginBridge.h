#pragma once
// The host bridge: keeps the editor's song players in step with the host
// transport (audio thread) and moves the Melody Editor's state record in and
// out of the plug-in's state chunk (host threads).
#include <cstdint>

class PBuffer;
class PluginEditor;
class RTSongRendererHandler;
struct TAVstMidiEvent;
struct TAVstTimeInfo; // CantivoPlugin.h

// One host block: consumes the queued host MIDI at the start of events,
// moves the host anchor and lets the players write their records into events
// from its first record on (at most the array's 2064), advancing *outCount.
// May change info->ppqPos. Deltas may reach past frames by up to 4 frames
// (a block taken to start at 0 is lengthened): the sender clamps them.
void vst_bridge_render_midi_cantivo(PluginEditor* editor, RTSongRendererHandler* owner,
                                    TAVstTimeInfo* info, int frames, int queued,
                                    TAVstMidiEvent* events, int* outCount);

// Applies a Melody Editor state record held in memory (not copied, not
// freed). Fewer than 2 bytes: nothing happens.
void vst_bridge_set_chunk(PluginEditor* editor, const void* data, int length);

// Writes the Melody Editor's state record into buffer from its start; waits
// up to 10 x 500 ms for the editor to start. Returns whether it wrote (false
// when it gave up or the editor has no Melody Editor context).
bool vst_bridge_get_chunk_new(PluginEditor* editor, PBuffer* buffer);

// The wait of vst_bridge_get_chunk_new (milliseconds); null restores the
// real sleep. Returns the previous one. Tests count the waits instead of
// sleeping.
typedef void (*PluginBridgeWaitFunc)(int milliseconds);
PluginBridgeWaitFunc SetPluginBridgeWait(PluginBridgeWaitFunc wait);
