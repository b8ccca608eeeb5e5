// Song::RenderMIDI on the audio thread allocates nothing once the song is
// prepared (phrases rendered, event lists reserved): neither a slice asked
// for again nor a new slice. Part of the allocation-counting program (see
// CurveRenderAllocationTest.cpp, which replaces the allocation functions).
#include "AllocationCounting.h"
#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "MIDIInput.h"
#include "PhraseInstance.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "PhraseController.h"
#include "SF2Roster.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"
#include "ThreadSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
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

namespace
{
// A song of bars of sixteenths on every track (each note 48 ticks, pitch
// rising per step), a volume curve per track, prepared the way the control
// thread hands songs over: phrases rendered, event lists reserved for the
// densest window, tempo-map samples at 48 kHz. Track 14 plays a SoundFont
// and track 15 a hosted instrument when kinds is set.
void PrepareSixteenths(Song& song, int tracks, int bars, bool kinds)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int bar = 0; bar < bars; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
    for (int t = 0; t < tracks; ++t)
    {
        Instrument instrument;
        instrument.kind = !kinds ? kInstrumentMIDI
                          : t == 14 ? kInstrumentSF2
                          : t == 15 ? kInstrumentVSTi
                                    : kInstrumentMIDI;
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        track->SetMIDIChannel(t);
        MIDICCCurve* volume = track->AddMIDIController(7, false);
        volume->AddPoint(0, 0.2f, 1.0f, kCurveExponential, false);
        volume->AddPoint(bars * 1024, 0.9f, 1.0f, kCurveExponential, false);
        for (int bar = 0; bar < bars; ++bar)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int n = 0; n < 16; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 64, 48, static_cast<short>(40 + t + n), -1));
            track->AddPhrase(phrase, bar * 1024);
        }
        ASSERT_EQ(0, track->eventLists[0].Reserve(1024));
        ASSERT_EQ(0, track->eventLists[1].Reserve(1024));
    }
    song.RenderPhrases();
    song.CalculateTempoMapSamples(nullptr, 48000);
}

int64_t g_driverNow = 0;
int64_t DriverNow()
{
    return g_driverNow;
}

// What a receiving synthesizer would hold: a note sounds from its note-on to
// a note-off (or velocity-0 note-on) of the same bus, channel and key, or an
// all-notes-off / all-sound-off of its channel.
class Receiver
{
public:
    void Take(const TAVstMidiEvent* events, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const TAVstMidiEvent& e = events[i];
            const int channel = e.bus * 16 + (e.midiData[0] & 0x0F);
            const int kind = e.midiData[0] & 0xF0;
            auto& keys = m_sounding[static_cast<size_t>(channel)];
            if (kind == 0x90 && e.midiData[2] != 0)
            {
                keys[e.midiData[1] & 0x7F] = true;
                ++noteOns;
            }
            else if (kind == 0x80 || kind == 0x90)
                keys[e.midiData[1] & 0x7F] = false;
            else if (kind == 0xB0 && (e.midiData[1] == 123 || e.midiData[1] == 120))
                keys.fill(false);
        }
    }
    int Sounding() const
    {
        int n = 0;
        for (const auto& keys : m_sounding)
            for (bool on : keys)
                n += on;
        return n;
    }
    // "channel:key" of every sounding note, for the failure message.
    std::string SoundingNotes() const
    {
        std::string text;
        for (size_t c = 0; c < m_sounding.size(); ++c)
            for (size_t k = 0; k < 128; ++k)
                if (m_sounding[c][k])
                    text += std::to_string(c) + ":" + std::to_string(k) + " ";
        return text;
    }
    long noteOns = 0;

private:
    std::array<std::array<bool, 128>, 256> m_sounding{};
};

bool PluginModeFor(bool on)
{
    const bool old = vst_mode.load();
    vst_mode = on;
    return old;
}
} // namespace

TEST(PlayerBlockAllocation, CountsReleasesToo)
{
    long releases = 0;
    {
        AllocationScope scope;
        int* volatile probe = new int(1); // volatile: the pair cannot be elided
        delete probe;
        releases = scope.Releases();
    }
    EXPECT_EQ(1, releases);
}

// The headless host: a 16-track song at player 0 through 4,000 blocks with
// host loops (a loop end inside a block splits it in two passes), stops,
// jumps back and forward, a looping preview player, one-shot previews that
// end, remove themselves and are replaced, note previews and live echo from
// the engine front, and MIDI input (short messages while recording, MIDI
// Machine Control) on the audio thread. Everything the control side does
// happens between blocks, outside the counted scope. The block path
// allocates and frees nothing, and no note is left sounding at the end.
TEST(PlayerBlockAllocation, HeadlessHostDriverAllocatesNothing)
{
    const bool oldMode = PluginModeFor(true);
    Song song;
    PrepareSixteenths(song, 16, 8, true);
    Song loopSong;
    PrepareSixteenths(loopSong, 2, 1, false);
    Song oneShotSong;
    PrepareSixteenths(oneShotSong, 1, 1, false);
    Song nextSong; // queued with Restart behind a one-shot
    PrepareSixteenths(nextSong, 1, 1, false);
    for (Song* s : {&loopSong, &oneShotSong, &nextSong})
        for (int t = 0; t < s->CountTracks(); ++t)
            s->TrackAt(t)->SetMIDIChannel(20 + t); // a bus of their own

    RTMidiEngine::Default();
    RTMidiEventHandler::Default(); // MIDI Machine Control goes to the process-wide one
    RTAudioEngine engine;
    RTMidiEventHandler input;
    input.StartRecording(nullptr, false, 0, 0);
    SetCurrentInstrument(song.TrackAt(3), nullptr, nullptr); // input echoes on channel 3
    long echoed = 0;
    {
        RTSongRendererHandler handler;
        handler.Sequencer()->SetVSTMode(true);
        handler.SetAudioEngine(&engine);
        handler.SetSystemTimeSource(DriverNow);
        g_driverNow = 1000;
        handler.AddSongRenderer(new RTSongRenderer(&song, false, false, true), &song);
        auto* looping = new RTSongRenderer(&loopSong, false, true, true);
        handler.AddSongRenderer(looping, &loopSong);
        looping->Start(0, 0, 1024, true);

        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        Receiver receiver;
        const int64_t songEnd = song.SampleAt(8 * 1024);
        int64_t position = 0;
        bool playing = true;
        bool hostLoop = false;
        const int64_t loopStart = song.SampleAt(1024);
        const int64_t loopEnd = song.SampleAt(2 * 1024) + 100; // not on a block edge
        long allocations = 0;
        long releases = 0;
        long sent = 0;
        uint64_t messages = 0;
        int splits = 0;
        const unsigned char locate[12] = {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06,
                                          0x01, 0x21, 0x00, 0x00, 0x00, 0x00};
        for (int block = 0; block < 4000; ++block)
        {
            const int frames = block % 7 == 0 ? 128 : 512;
            // ---- control side, between blocks ----
            g_driverNow += frames * 1000000LL / 48000;
            const int phase = block % 1000;
            if (phase == 0)
            {
                hostLoop = false;
                position = 0;
                playing = true;
            }
            if (phase == 300)
            {
                hostLoop = true; // the host cycles over bar 2
                position = loopStart;
            }
            if (phase == 600)
            {
                hostLoop = false;
                position = song.SampleAt(5 * 1024) + 37; // a jump forward
            }
            if (phase >= 900 && phase < 950)
                playing = false; // a host stop
            else if (phase == 950)
            {
                playing = true;
                position = song.SampleAt(2048) - 1000; // back, just before bar 3
            }
            if (block % 250 == 10)
            {
                auto* shot = new RTSongRenderer(&oneShotSong, false, true, true);
                handler.AddSongRenderer(shot, &oneShotSong);
                shot->Restart(&nextSong);
                shot->Start(0, 0, 512, false);
            }
            if (block % 40 == 5)
            {
                Track* track = song.TrackAt(block % 14);
                engine.AddNotePreview(track, 64, 72, 90, RTAudioEngine::kNoArticulation);
                engine.AddNotePreviewExt(100.0f, track->GetInstrument(), 30, 16, 128, 60, 100,
                                         (36u << 24) | (100u << 16) | (21u << 8) | 64u);
                engine.LowLevelAddRealtimeNotePreview(track->GetInstrument(), 31, 50, 80,
                                                      RTAudioEngine::kNoArticulation);
                engine.LowLevelAddRealtimeNotePreview(track->GetInstrument(), 31, 50, 0,
                                                      RTAudioEngine::kNoArticulation);
            }
            if (block % 100 == 99)
            {
                handler.DelayedDeleteSongRenderers();
                input.CountRecordedEvents(); // folds the staged take
            }
            if (playing && position >= songEnd)
                position = 0;
            // A real host gives the input worker a block's length of wall time
            // per block; this loop runs far faster, so the worker is held to
            // 50 blocks behind. A worker stalled for a thousand blocks would
            // echo them all at once, past what the sequencer pool holds.
            if (block % 50 == 49)
            {
                ASSERT_TRUE(cantivo_test::WaitUntil([&] {
                    return input.Processor().ProcessedEvents() +
                               input.Processor().DroppedEvents() >=
                           messages;
                }));
            }

            // ---- audio thread ----
            int count = 0;
            {
                AllocationScope scope;
                if (block % 3 == 0)
                {
                    const int key = 60 + block % 12;
                    ProcessMIDIShortMessage(0x90 | (key << 8) | (100 << 16), -1, &input);
                    ProcessMIDIShortMessage(0x90 | (key << 8), -1, &input); // velocity 0
                    ProcessMIDIShortMessage(0xB0 | (1 << 8) | ((block & 0x7F) << 16), -1, &input);
                    messages += 3;
                }
                if (block % 500 == 250)
                    ProcessMIDILongMessage(locate, sizeof(locate));
                if (playing && hostLoop && position < loopEnd && position + frames > loopEnd)
                {
                    const int first = static_cast<int>(loopEnd - position);
                    handler.RenderAllRenderersMIDI(true, position, 0, first, &count,
                                                   events.data());
                    handler.RenderAllRenderersMIDI(true, loopStart, first, frames - first,
                                                   &count, events.data());
                    position = loopStart + (frames - first);
                    ++splits;
                }
                else
                {
                    handler.RenderAllRenderersMIDI(playing, position, 0, frames, &count,
                                                   events.data());
                    if (playing)
                        position += frames;
                }
                allocations += scope.Count();
                releases += scope.Releases();
            }
            receiver.Take(events.data(), count);
            sent += count;
        }
        EXPECT_EQ(0, allocations);
        EXPECT_EQ(0, releases);
        EXPECT_GT(splits, 0);
        EXPECT_EQ(0, handler.DroppedEventCount());
        EXPECT_EQ(0, handler.Sequencer()->DroppedEventCount());

        // Wind down: the looping preview stops (and removes itself), the
        // host stops, the input worker has echoed everything; then every
        // note that began has ended.
        looping->Stop(false);
        {
            int count = 0;
            handler.RenderAllRenderersMIDI(true, position, 0, 512, &count, events.data());
            receiver.Take(events.data(), count);
            position += 512;
        }
        ASSERT_TRUE(cantivo_test::WaitUntil([&] {
            return input.Processor().ProcessedEvents() + input.Processor().DroppedEvents() >=
                   messages;
        }));
        for (int block = 0; block < 400; ++block)
        {
            int count = 0;
            handler.RenderAllRenderersMIDI(false, position, 0, 512, &count, events.data());
            receiver.Take(events.data(), count);
        }
        EXPECT_GT(receiver.noteOns, 4000);
        EXPECT_EQ(0, receiver.Sounding()) << receiver.SoundingNotes();
        echoed = receiver.noteOns;
        input.StopRecording();
        EXPECT_GT(input.CountRecordedEvents(), 0);
    }
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    SF2Roster::Default()->ResetEvents();
    vst_mode = oldMode;
    EXPECT_GT(echoed, 0);
}

// A host-synchronised song whose tempo changes inside a block (120 to 90
// BPM at bar 2, to 150 at bar 3), notes clustered around both changes: each
// note lands in the block and at the delta frames, and carries the length,
// that an independent tempo-map computation gives, at three rates and block
// sizes; the blocks allocate nothing.
TEST(PlayerBlockAllocation, TempoChangeInsideABlockMatchesTheTempoMap)
{
    const bool oldMode = PluginModeFor(true);
    Song song;
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    const float tempos[4] = {0.0f, 90.0f, 150.0f, 0.0f};
    for (float tempo : tempos)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        chord->tempo = tempo;
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
    Instrument instrument;
    instrument.kind = kInstrumentMIDI;
    auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
    song.AddTrack(track);
    // start, length, key; keys distinct so that no note cuts another short.
    const int notes[][3] = {{0, 256, 40},    {1000, 24, 41},  {1020, 8, 42},  {1022, 30, 43},
                            {1023, 1, 44},   {1024, 3, 45},   {1025, 100, 46}, {1027, 21, 47},
                            {1500, 700, 48}, {2040, 8, 49},   {2046, 5, 50},  {2047, 1, 51},
                            {2048, 2, 52},   {2049, 300, 53}, {3000, 90, 54}};
    auto* phrase = new PhraseInstance(nullptr);
    phrase->length = 4096;
    phrase->def.length = 4096;
    std::string noteArg;
    for (const auto& n : notes)
    {
        phrase->def.noteList.AddEvent(
            PhraseNoteEvent(n[0], n[1], static_cast<short>(n[2]), -1));
        noteArg += (noteArg.empty() ? "" : ",") + std::to_string(n[0]) + ":" +
                   std::to_string(n[1]) + ":" + std::to_string(n[2]);
    }
    track->AddPhrase(phrase, 0);
    ASSERT_EQ(0, track->eventLists[0].Reserve(256));
    ASSERT_EQ(0, track->eventLists[1].Reserve(256));
    song.RenderPhrases();

    const struct
    {
        int rate;
        int frames;
    } runs[] = {{44100, 512}, {96000, 128}, {48000, 1000}};
    for (const auto& run : runs)
    {
        SCOPED_TRACE(testing::Message() << run.rate << " Hz, " << run.frames << " frames");
        song.CalculateTempoMapSamples(nullptr, run.rate);
        track->ResetPendingEvents();
        RTSongRendererHandler handler;
        handler.Sequencer()->SetVSTMode(true);
        handler.AddSongRenderer(new RTSongRenderer(&song, false, false, false), &song);
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        std::vector<std::string> played;
        long allocations = 0;
        const int64_t end = song.SampleAt(4096);
        for (int64_t block = 0; block * run.frames < end; ++block)
        {
            int count = 0;
            {
                AllocationScope scope;
                handler.RenderAllRenderersMIDI(true, block * run.frames, 0, run.frames, &count,
                                               events.data());
                allocations += scope.Count();
            }
            for (int i = 0; i < count; ++i)
            {
                const TAVstMidiEvent& e = events[i];
                const int kind = e.midiData[0] & 0xF0;
                if (kind != 0x90 && kind != 0x80)
                    continue;
                const bool on = kind == 0x90 && e.midiData[2] != 0;
                played.push_back(std::string(on ? "on " : "off ") + std::to_string(block) + " " +
                                 std::to_string(e.deltaFrames) + " " +
                                 std::to_string(e.midiData[1]) + " " +
                                 std::to_string(e.noteLength));
            }
        }
        EXPECT_EQ(0, allocations);
        const cantivo_test::ProcessResult reference = cantivo_test::RunPython(
            "BaseClasses/Playback/data/host_block_tempo.py",
            {std::to_string(run.rate), std::to_string(run.frames), "0:120,1024:90,2048:150,3072:120",
             noteArg});
        ASSERT_EQ(0, reference.exitCode) << reference.output;
        std::vector<std::string> expected = cantivo_test::SplitLines(reference.output);
        // The player writes each block's records in track order; compare as
        // sorted sets of lines.
        std::sort(expected.begin(), expected.end());
        std::sort(played.begin(), played.end());
        EXPECT_EQ(expected, played);
    }
    vst_mode = oldMode;
}

// An edit during playback: the control side takes the song's lock and
// invalidates a track's phrases between two blocks. The blocks that follow
// allocate nothing: rendering phrases is control-side work.
TEST(PlayerBlockAllocation, EditDuringPlaybackAllocatesNothing)
{
    Song song;
    PrepareSixteenths(song, 16, 8, false);
    RTSongRendererHandler handler;
    handler.Sequencer()->SetVSTMode(true);
    handler.AddSongRenderer(new RTSongRenderer(&song, false, false, true), &song);
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    long allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        if (block % 100 == 50)
        {
            SongLockHolder hold(&song);
            Track* track = song.TrackAt(block / 100);
            track->InvalidatePhrases(0, 8 * 1024, false);
            ASSERT_TRUE(track->dirty);
        }
        int count = 0;
        AllocationScope scope;
        handler.RenderAllRenderersMIDI(true, block * 512, 0, 512, &count, events.data());
        allocations += scope.Count();
    }
    EXPECT_EQ(0, allocations);
}

// A playing preview stopped and removed at once (StopAndRemoveImmediately)
// leaves the list in the next pass: the notes it had sounding are switched
// off all the same.
TEST(PlayerBlockAllocation, PlayerRemovedAtOnceLeavesNoNoteSounding)
{
    const bool oldMode = PluginModeFor(true);
    Song song;
    PrepareSixteenths(song, 2, 1, false);
    {
        Song hostSong; // player 0 follows the host, which stays stopped
        RTSongRendererHandler handler;
        handler.Sequencer()->SetVSTMode(true);
        handler.AddSongRenderer(new RTSongRenderer(&hostSong, false, false, false), &hostSong);
        auto* preview = new RTSongRenderer(&song, false, false, true);
        handler.AddSongRenderer(preview, &song);
        preview->Start(0, 0, 1024, true);
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        Receiver receiver;
        auto pass = [&] {
            int count = 0;
            handler.RenderAllRenderersMIDI(false, 0, 0, 512, &count, events.data());
            receiver.Take(events.data(), count);
        };
        // Into the first sixteenth: both tracks' notes sound.
        for (int block = 0; block < 100 && receiver.Sounding() == 0; ++block)
            pass();
        ASSERT_EQ(2, receiver.Sounding());
        preview->StopAndRemoveImmediately();
        for (int block = 0; block < 10; ++block)
            pass();
        EXPECT_EQ(1, handler.CountSongRenderers());
        EXPECT_EQ(0, receiver.Sounding()) << receiver.SoundingNotes();
    }
    vst_mode = oldMode;
}

namespace
{
// Four bars following the host tempo, the third bar at a fixed 90, an
// "Auto" scale on the second and a long-named one on the fourth, so that
// the map has stretches to merge and the markers compare scales.
void PrepareHostTempoSong(Song& song)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = SongFragment::kTempoFollowHost;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int bar = 0; bar < 4; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        const short degrees[7] = {0, 2, 4, 5, 7, 9, 11};
        if (bar == 1)
            chord->scale = Scale("Auto", 7, degrees);
        if (bar == 3) // a name longer than a string holds without the heap
            chord->scale = Scale("Mixolydian with a raised fourth", 7, degrees);
        if (bar == 2)
            chord->tempo = 90.0f;
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
    song.RegenerateScaleTempoSignatureChanges();
}

struct HostTempoScope
{
    HostTempoScope() : useHost(global_use_host_tempo.load()), tempo(global_vst_tempo.load())
    {
        global_use_host_tempo = true;
    }
    ~HostTempoScope()
    {
        global_use_host_tempo = useHost;
        global_vst_tempo = tempo;
    }
    bool useHost;
    float tempo;
};
} // namespace

// The bridge's tempo change (host tempo moves during playback): the map is
// rebuilt in the storage earlier generations left, on a song whose
// structure did not change, without allocating, and agrees with a map
// generated afresh. A structure that now needs more entries than the
// storage holds is left alone (and rebuilt by the next control-side
// generation, after which changes go in place again).
TEST(SongRenderAllocation, HostTempoChangeRebuildsTheMapInPlace)
{
    HostTempoScope host;
    global_vst_tempo = 120.0f;
    Song song;
    PrepareHostTempoSong(song);
    ASSERT_EQ(3, song.tempoMap.CountEntries());
    const float tempos[] = {133.5f, 60.0f, 90.0f, 200.25f, 120.0f};
    for (float tempo : tempos)
    {
        SCOPED_TRACE(tempo);
        global_vst_tempo = tempo;
        bool done = false;
        long allocations = 0;
        long releases = 0;
        {
            SongLockHolder hold(&song);
            AllocationScope scope;
            song.TempoChanged(false, &done);
            allocations = scope.Count();
            releases = scope.Releases();
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(0, allocations);
        EXPECT_EQ(0, releases);
        EXPECT_FALSE(song.tempoDirty);
        // Against a map generated afresh at the same tempo.
        Song fresh;
        PrepareHostTempoSong(fresh);
        ASSERT_EQ(fresh.tempoMap.CountEntries(), song.tempoMap.CountEntries());
        for (int tick : {0, 1023, 1024, 2047, 2048, 3071, 3072, 4095, 4096, 9000})
        {
            EXPECT_EQ(fresh.SampleAt(tick), song.SampleAt(tick)) << tick;
            EXPECT_EQ(fresh.TempoAt(tick), song.TempoAt(tick)) << tick;
        }
        EXPECT_EQ(fresh.BeatAt(fresh.SampleAt(3000)), song.BeatAt(song.SampleAt(3000)));
    }
    EXPECT_FLOAT_EQ(90.0f, song.TempoAt(2048));
    SongFragment* bars = song.TopFragment()->ChildAt(0)->ChildAt(0);
    EXPECT_TRUE(bars->ChildAt(2)->tempoChange);
    // The scale markers are the consolidation's, untouched.
    EXPECT_TRUE(bars->ChildAt(1)->scaleChange);
    EXPECT_TRUE(bars->ChildAt(3)->scaleChange);

    // Every bar a tempo of its own: four stretches where the storage holds
    // three. Nothing is allocated and the old map stays.
    SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);
    line->ChildAt(0)->tempo = 70.0f;
    line->ChildAt(1)->tempo = 80.0f;
    line->ChildAt(3)->tempo = 100.0f;
    const int64_t before = song.SampleAt(4096);
    bool done = true;
    long allocations = 0;
    {
        SongLockHolder hold(&song);
        AllocationScope scope;
        song.TempoChanged(false, &done);
        allocations = scope.Count();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(before, song.SampleAt(4096));
    // The control side's generation grows the storage; then in place again.
    song.TempoChanged(true, &done);
    EXPECT_TRUE(done);
    EXPECT_EQ(4, song.tempoMap.CountEntries());
    line->ChildAt(3)->tempo = 110.0f;
    {
        SongLockHolder hold(&song);
        AllocationScope scope;
        song.TempoChanged(false, &done);
        allocations = scope.Count();
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(0, allocations);
    EXPECT_FLOAT_EQ(110.0f, song.TempoAt(3072));
}

namespace
{
// A generated definition of one bar: the "Dummy" generator (middle C on
// the rhythm) after a manual rhythm of eighths.
PhraseDef GeneratedBar()
{
    PhraseDef def;
    def.name = "Dummy";
    def.length = 1024;
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator | kPDefRegenerate;
    def.controller = new PhraseController();
    InitializeDummyGenerator(def.controller);
    PhraseNoteList rhythm(1024, 128);
    def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(&rhythm);
    def.rhythmGenerator->rhythm_length = 1024;
    return def;
}

int NoteOns(const std::vector<TAVstMidiEvent>& events, int count)
{
    int ons = 0;
    for (int i = 0; i < count; ++i)
        ons += (events[static_cast<size_t>(i)].midiData[0] & 0xF0) == 0x90 &&
               events[static_cast<size_t>(i)].midiData[2] != 0;
    return ons;
}
} // namespace

// Generated phrases edited during playback (and a queued chord applied at
// the stop) leave the song dirty: the blocks never regenerate it. They send
// nothing for it and allocate nothing until the control side renders it
// (RenderPendingSongs), then play on.
TEST(PlayerBlockAllocation, DirtySongWaitsForTheControlSideRender)
{
    const bool oldMode = PluginModeFor(true);
    PhraseDef def = GeneratedBar();
    Song song;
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
    for (int t = 0; t < 4; ++t)
    {
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        track->SetMIDIChannel(t);
        for (int bar = 0; bar < 8; ++bar)
            track->AddPhrase(new PhraseInstance(&def), bar * 1024);
    }
    song.CalculateTempoMapSamples(nullptr, 48000);
    RTSongRendererHandler handler;
    handler.Sequencer()->SetVSTMode(true);
    auto* player = new RTSongRenderer(&song, false, false, true);
    RTSongRenderer::PrepareEventLists(&song); // the hand-over renders
    handler.AddSongRenderer(player, &song);
    {
        SongLockHolder hold(&song);
        ASSERT_FALSE(song.NeedsRendering());
    }

    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    long allocations = 0;
    int64_t position = 0;
    auto blocks = [&](int n)
    {
        int ons = 0;
        for (int block = 0; block < n; ++block)
        {
            int count = 0;
            AllocationScope scope;
            handler.RenderAllRenderersMIDI(true, position, 0, 512, &count, events.data());
            allocations += scope.Count();
            ons += NoteOns(events, count);
            position += 512;
        }
        return ons;
    };
    EXPECT_GT(blocks(100), 0); // 100 blocks: more than a bar
    ASSERT_EQ(0, allocations);

    // The edit: regenerate every phrase of track 1.
    {
        SongLockHolder hold(&song);
        song.TrackAt(1)->InvalidatePhrases(0, 8 * 1024, false);
    }
    const int64_t busy = player->BusySliceCount();
    EXPECT_EQ(0, blocks(50));
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(busy + 50, player->BusySliceCount());
    EXPECT_TRUE(player->RenderPending());
    EXPECT_TRUE(song.TrackAt(1)->dirty);

    EXPECT_EQ(1, handler.RenderPendingSongs());
    EXPECT_FALSE(player->RenderPending());
    EXPECT_FALSE(song.TrackAt(1)->dirty);
    EXPECT_GT(blocks(50), 0);
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0, handler.RenderPendingSongs()); // nothing left to render

    // A queued chord: the player stops at tick 1024 and goes on with the
    // chord, which makes track 0's phrases stale inside the block.
    BasicChord chord;
    chord.SetTo(2, false);
    auto* preview = new RTSongRenderer(&song, false, false, false);
    handler.AddSongRenderer(preview, &chord);
    preview->Start(0, 0, 1024, false);
    preview->AddChordAndRestart(&chord);
    const int64_t previewBusy = preview->BusySliceCount();
    for (int block = 0; block < 200 && !preview->RenderPending(); ++block)
        blocks(1);
    ASSERT_TRUE(preview->RenderPending());
    EXPECT_EQ(0, allocations);
    blocks(10);
    EXPECT_GT(preview->BusySliceCount(), previewBusy);
    EXPECT_EQ(0, allocations);
    EXPECT_GE(handler.RenderPendingSongs(), 1);
    EXPECT_GT(blocks(50), 0);
    EXPECT_EQ(0, allocations);
    vst_mode = oldMode;
}
