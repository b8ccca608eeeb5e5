// The host bridge: the host anchor kept in a real song-player owner with a
// real player of a real song (48 kHz, 120 BPM unless a test follows the
// host: one quarter = 24000 samples), checked through the owner's
// host-position fields, its running position and the notes the player
// writes; the process-wide tempo and signature; host MIDI into the real
// MIDI input; the state-record calls on the test editor.
#include "PluginBridge.h"

#include "../../BaseClasses/Song/SongCoreFixtures.h"
#include "AudioEngine.h"
#include "CantivoPlugin.h"
#include "EditorMailbox.h"
#include "InstrumentDB.h"
#include "MIDIInput.h"
#include "PBuffer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "SongFragment.h"
#include "TestEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::EditorLog;
using cantivo_test::TestEditor;
using cantivo_test::TestEditorScript;
using namespace songcore_test;

namespace
{
constexpr int kQuarter = 24000;

// Process-wide values the bridge writes, restored after each test.
class SavedGlobals
{
public:
    SavedGlobals()
        : m_tempo(global_vst_tempo.load()), m_signature(global_vst_signature.load()),
          m_denominator(global_vst_signature_denominator.load()),
          m_useHost(global_use_host_tempo.load()), m_vstMode(vst_mode.load())
    {
    }
    ~SavedGlobals()
    {
        global_vst_tempo = m_tempo;
        global_vst_signature = m_signature;
        global_vst_signature_denominator = m_denominator;
        global_use_host_tempo = m_useHost;
        vst_mode = m_vstMode;
    }

private:
    float m_tempo;
    int32_t m_signature;
    uint8_t m_denominator;
    bool m_useHost;
    bool m_vstMode;
};

struct Note
{
    int delta;
    int status;
    int key;
};

TAVstTimeInfo Info(double samplePos, double ppq, int32_t flags = kVstTransportPlaying,
                   double tempo = 120.0)
{
    TAVstTimeInfo info{};
    info.samplePos = samplePos;
    info.sampleRate = 48000.0;
    info.ppqPos = ppq;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags = flags | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    return info;
}

TAVstTimeInfo Loop(double samplePos, double ppq, double start, double end)
{
    TAVstTimeInfo info = Info(samplePos, ppq, kVstTransportPlaying | kVstTransportCycleActive);
    info.cycleStartPos = start;
    info.cycleEndPos = end;
    info.flags |= kVstCyclePosValid;
    return info;
}

class Bridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vst_mode = true;
        global_vst_tempo = 120.0f;
        global_vst_signature = 4;
        global_vst_signature_denominator = 4;
        global_use_host_tempo = true;
        // Nine bars of C major; the MIDI track on channel 3 gets phrases.
        BuildLine(song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
        track = AddKindTrack(song, kInstrumentMIDI);
        track->SetMIDIChannel(3);
        NewOwner(false);
    }

    void TearDown() override
    {
        editor.reset();
        owner.reset();
    }

    // A fresh owner (no anchor) with, when asked, a player of the song.
    void NewOwner(bool withPlayer)
    {
        editor.reset();
        owner = std::make_unique<RTSongRendererHandler>();
        editor = std::make_unique<TestEditor>(nullptr, owner.get(), nullptr, nullptr, log,
                                              TestEditorScript{});
        if (withPlayer)
        {
            song.MakeStructureDirty();
            song.Consolidate();
            owner->AddSongRenderer(new RTSongRenderer(&song, false, false, false), &song);
        }
    }

    // One block through the bridge into a fresh array of exactly the
    // array's capacity, with queued host MIDI at its start; returns the
    // notes written.
    std::vector<Note> Block(TAVstTimeInfo info, int frames, int* written = nullptr,
                            const std::vector<TAVstMidiEvent>& queued = {})
    {
        events.assign(kTAVstMidiEventCapacity, TAVstMidiEvent{});
        for (size_t i = 0; i < queued.size(); ++i)
            events[i] = queued[i];
        int count = 0;
        vst_bridge_render_midi_cantivo(editor.get(), owner.get(), &info, frames,
                                       static_cast<int>(queued.size()), events.data(), &count);
        last = info;
        if (written != nullptr)
            *written = count;
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i)
            if ((events[i].midiData[0] & 0xE0) == 0x80)
                notes.push_back(
                    {events[i].deltaFrames, events[i].midiData[0], events[i].midiData[1]});
        return notes;
    }

    void ExpectAnchor(int64_t host, int64_t songAnchor, int64_t position)
    {
        EXPECT_EQ(host, owner->host_anchor_sample);
        EXPECT_EQ(songAnchor, owner->song_anchor_sample);
        EXPECT_EQ(position, owner->song_sample_position);
    }

    SavedGlobals saved;
    std::shared_ptr<EditorLog> log = std::make_shared<EditorLog>();
    Song song;
    Track* track = nullptr;
    std::unique_ptr<RTSongRendererHandler> owner;
    std::unique_ptr<TestEditor> editor;
    std::vector<TAVstMidiEvent> events;
    TAVstTimeInfo last{};
};

const Note* FindNoteOn(const std::vector<Note>& notes, int key)
{
    for (const Note& note : notes)
        if ((note.status & 0xF0) == 0x90 && note.key == key)
            return &note;
    return nullptr;
}

TEST(BridgeState, OwnerStartsWithoutAnchor)
{
    RTSongRendererHandler owner;
    EXPECT_EQ(-1, owner.host_anchor_sample);
    EXPECT_EQ(0, owner.song_anchor_sample);
    EXPECT_EQ(0, owner.song_sample_position);
    EXPECT_EQ(0, owner.last_host_sample);
    EXPECT_EQ(0.0, owner.last_ppq);
    EXPECT_EQ(0, owner.last_flags);
}

// Without an editor nothing runs and the output count is left alone;
// without a player the position stays but the players' owner still renders.
TEST_F(Bridge, NoEditorRendersNothingNoPlayerKeepsPosition)
{
    TAVstTimeInfo info = Info(4800, 0.2);
    events.assign(kTAVstMidiEventCapacity, TAVstMidiEvent{});
    int count = 7;
    vst_bridge_render_midi_cantivo(nullptr, owner.get(), &info, 512, 0, events.data(), &count);
    EXPECT_EQ(7, count);
    EXPECT_EQ(-1, owner->RunningPosition());
    EXPECT_EQ(0, owner->last_host_sample);

    Block(Info(4800, 0.2), 512);
    ExpectAnchor(-1, 0, 0);
    EXPECT_EQ(4800, owner->last_host_sample);
    EXPECT_EQ(512, owner->RunningPosition());
}

// A block starting 1 to 4 samples after 0 is rendered from PPQ 0 and
// lengthened by those samples; from 5 on the host position stands.
TEST_F(Bridge, BlockJustAfterZeroStartsAtZero)
{
    struct Row
    {
        double samplePos;
        int64_t host;
        int frames;
        double ppq;
    } rows[] = {{0.0, 0, 512, 0.0},
                {0.6, 0, 513, 0.0},
                {3.0, 0, 515, 0.0},
                {4.0, 0, 516, 0.0},
                {4.6, 5, 512, 4.6 / kQuarter}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.samplePos);
        NewOwner(true);
        Block(Info(row.samplePos, row.samplePos / kQuarter), 512);
        EXPECT_EQ(row.host, owner->host_anchor_sample);
        EXPECT_EQ(row.frames, owner->RunningPosition());
        EXPECT_EQ(row.ppq, last.ppqPos);
        EXPECT_EQ(owner->song_anchor_sample, song.SampleAt(row.ppq));
    }
}

TEST_F(Bridge, TempoSeededWhileUnknown)
{
    struct Row
    {
        float before;
        double host;
        float after;
    } rows[] = {{0.0f, 0.0, 120.0f},   {0.0f, 450.0, 120.0f}, {0.0f, NAN, 120.0f},
                {-1.0f, -5.0, 120.0f}, {0.0f, 400.0, 400.0f}, {0.0f, 97.5, 97.5f},
                {90.0f, 150.0, 90.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.host);
        global_vst_tempo = row.before;
        Block(Info(0, 0, 0, row.host), 128);
        EXPECT_EQ(row.after, global_vst_tempo.load());
    }
}

// A numerator outside 1..24 is stored and reported as 4, again in every
// block; a repeated valid one is not reported.
TEST_F(Bridge, SignatureStoredAndReported)
{
    struct Row
    {
        int numerator;
        int denominator;
        int stored;
        int storedDenominator;
        int calls;
    } rows[] = {{0, 4, 4, 4, 1}, {0, 4, 4, 4, 2}, {25, 2, 4, 2, 3},
                {3, 8, 3, 8, 4}, {3, 8, 3, 8, 4}, {-7, 4, 4, 4, 5}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.numerator);
        TAVstTimeInfo info = Info(0, 0, 0);
        info.timeSigNumerator = row.numerator;
        info.timeSigDenominator = row.denominator;
        Block(info, 128);
        EXPECT_EQ(row.stored, global_vst_signature.load());
        EXPECT_EQ(row.storedDenominator, global_vst_signature_denominator.load());
        const auto calls = log->Named("VSTHostSignatureChanged");
        ASSERT_EQ(static_cast<size_t>(row.calls), calls.size());
        EXPECT_EQ(row.stored, calls.back().a);
        EXPECT_EQ(row.denominator, calls.back().b);
    }
}

TEST_F(Bridge, SampleRateRoundedAndReportedOnChange)
{
    TAVstTimeInfo info = Info(0, 0, 0);
    info.sampleRate = 44100.3;
    Block(info, 128);
    Block(info, 128);
    EXPECT_EQ(44100, editor->Engine().sampleRate.load());
    info.sampleRate = 47999.6;
    Block(info, 128);
    EXPECT_EQ(48000, editor->Engine().sampleRate.load());
    const auto calls = log->Named("VSTHostSampleRateChanged");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(44100, calls[0].a);
    EXPECT_EQ(48000, calls[1].a);
}

PluginEditor* MailTarget(void* editor)
{
    return static_cast<PluginEditor*>(editor);
}

// With a mailbox the block's editor calls run on the shell's control
// thread, in block order, never on the audio thread.
TEST_F(Bridge, EditorCallsGoThroughMailbox)
{
    EditorMailbox mailbox;
    ASSERT_EQ(0, mailbox.Start(&MailTarget, editor.get()));
    editor->SetMailbox(&mailbox);
    TAVstTimeInfo info = Info(0, 0, 0);
    info.timeSigNumerator = 3;
    info.sampleRate = 44100.0;
    log->Clear();
    Block(info, 128);
    ASSERT_TRUE(mailbox.Flush());
    editor->SetMailbox(nullptr);
    mailbox.Stop();
    const auto calls = log->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("VSTHostSignatureChanged", calls[0].name);
    EXPECT_EQ("VSTHostSampleRateChanged", calls[1].name);
    for (const auto& call : calls)
        EXPECT_FALSE(pthread_equal(call.thread, pthread_self()));
}

std::atomic<int> g_transportCodes{0};
void CountTransport(int32_t)
{
    ++g_transportCodes;
}

// Queued channel messages reach the MIDI input; system messages do not.
TEST_F(Bridge, QueuedHostMidiReachesInputSystemSkipped)
{
    RTMidiEventHandler* input = RTMidiEventHandler::Default();
    input->ResetNotesFromMIDIIN();
    auto previous = input->transportCallback.exchange(&CountTransport);
    g_transportCodes = 0;
    auto record = [](uint8_t status, uint8_t data1, uint8_t data2)
    {
        TAVstMidiEvent e{};
        e.type = 1;
        e.byteSize = 32;
        e.midiData[0] = status;
        e.midiData[1] = data1;
        e.midiData[2] = data2;
        return e;
    };
    int written = -1;
    Block(Info(0, 0, 0), 128, &written,
          {record(0x90, 60, 100), record(0xFA, 0, 0), record(0x91, 64, 90)});
    EXPECT_TRUE(input->IsKeyHeld(60));
    EXPECT_TRUE(input->IsKeyHeld(64));
    EXPECT_EQ(0, g_transportCodes.load());
    // The players' records start at the array's first record.
    EXPECT_EQ(0, written);
    input->transportCallback.store(previous);
    input->ResetNotesFromMIDIIN();
}

// Pre-roll: the part of the block before host sample 0 is skipped; a block
// wholly before 0 renders nothing.
TEST_F(Bridge, PreRollRendersFromSongZero)
{
    AddPhrase(track, 0, {{0, 64, 60}});
    NewOwner(true);
    auto notes = Block(Info(-256, -256.0 / kQuarter), 512);
    ExpectAnchor(0, 0, 0);
    EXPECT_EQ(256, owner->RunningPosition());
    const Note* on = FindNoteOn(notes, 60);
    ASSERT_NE(nullptr, on);
    EXPECT_EQ(256, on->delta);
    Block(Info(256, 256.0 / kQuarter), 512);
    EXPECT_EQ(256, owner->song_sample_position);

    NewOwner(true);
    for (double start : {-1024.0, -512.0})
    {
        int written = -1;
        EXPECT_TRUE(Block(Info(start, start / kQuarter), 512, &written).empty());
        EXPECT_EQ(0, written);
        EXPECT_EQ(-1, owner->RunningPosition());
        EXPECT_EQ(-1, owner->host_anchor_sample);
        EXPECT_EQ(static_cast<int64_t>(start), owner->last_host_sample);
    }
}

TEST_F(Bridge, AnchorSnapsAHairBeforeAQuarter)
{
    struct Row
    {
        double ppq;
        double used;
    } rows[] = {{3.99997, 4.0}, {3.9998, 3.9998}, {1.99995, 2.0}, {2.0, 2.0}, {2.00004, 2.0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.ppq);
        NewOwner(true);
        Block(Info(1000, row.ppq), 512);
        EXPECT_EQ(row.used, last.ppqPos);
        EXPECT_EQ(song.SampleAt(row.used), owner->song_anchor_sample);
        EXPECT_EQ(1000, owner->host_anchor_sample);
    }
    NewOwner(true);
    Block(Info(1000, 3.99997), 512);
    EXPECT_EQ(4 * kQuarter, owner->song_anchor_sample);
    NewOwner(true);
    Block(Info(1000, 3.9998), 512);
    EXPECT_EQ(95995, owner->song_anchor_sample);
}

// Following the host tempo: a change above 0.001 BPM re-anchors through the
// regenerated tempo map; smaller changes, or not following, do not.
TEST_F(Bridge, HostTempoChangeReanchors)
{
    song.TopFragment()->tempo = SongFragment::kTempoFollowHost;
    struct Row
    {
        double tempo;
        bool follow;
        bool reanchors;
    } rows[] = {{120.0005, true, false}, {120.01, true, true}, {150.0, false, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.tempo);
        global_vst_tempo = 120.0f;
        global_use_host_tempo = row.follow;
        NewOwner(true);
        Block(Info(0, 0), 512);
        Block(Info(512, 512.0 / kQuarter, kVstTransportPlaying, row.tempo), 512);
        EXPECT_EQ(row.reanchors ? 512 : 0, owner->host_anchor_sample);
        EXPECT_EQ(song.SampleAt(512.0 / kQuarter), owner->song_sample_position);
        EXPECT_EQ(row.reanchors ? static_cast<float>(row.tempo) : 120.0f, global_vst_tempo.load());
    }

    global_vst_tempo = 120.0f;
    global_use_host_tempo = true;
    NewOwner(true);
    Block(Info(0, 0), 512);
    Block(Info(512, 1.5), 512);
    EXPECT_EQ(36000, owner->song_sample_position);
    // At 150 BPM one quarter is 19200 samples.
    Block(Info(1024, 1.5 + 512.0 / kQuarter, kVstTransportPlaying, 150.0), 512);
    EXPECT_EQ(1024, owner->host_anchor_sample);
    EXPECT_EQ(28800 + 409, owner->song_anchor_sample);
    EXPECT_EQ(150.0f, global_vst_tempo.load());
}

// A control thread holding the song does not hold up the block: it
// re-anchors on the map it has and leaves the map dirty.
TEST_F(Bridge, TempoChangeWhileSongBusyDoesNotWait)
{
    song.TopFragment()->tempo = SongFragment::kTempoFollowHost;
    NewOwner(true);
    Block(Info(0, 0), 512);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            song.Lock();
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            song.Unlock();
        });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Block(Info(512, 512.0 / kQuarter, kVstTransportPlaying, 150.0), 512);
    release = true;
    holder.join();
    // The map could not be rebuilt: the tempo stays, so that the anchor and
    // the map agree, and the next block tries again.
    EXPECT_EQ(120.0f, global_vst_tempo.load());
    EXPECT_EQ(512, owner->host_anchor_sample);
    EXPECT_EQ(512, owner->song_anchor_sample); // still the 120 BPM map
    Block(Info(1024, 1024.0 / kQuarter, kVstTransportPlaying, 150.0), 512);
    EXPECT_EQ(150.0f, global_vst_tempo.load());
    EXPECT_EQ(1024, owner->host_anchor_sample);
    EXPECT_EQ(song.SampleAt(1024.0 / kQuarter), owner->song_anchor_sample);
    EXPECT_LT(owner->song_anchor_sample, 1024); // on the 150 BPM map
}

TEST_F(Bridge, StopClearsAnchor)
{
    NewOwner(true);
    Block(Info(4800, 0.2), 512);
    Block(Info(5312, 0.2 + 512.0 / kQuarter), 512);
    EXPECT_EQ(4800, owner->host_anchor_sample);
    EXPECT_TRUE(owner->HostWasPlaying());
    Block(Info(5824, 0.25, 0), 512);
    ExpectAnchor(-1, 0, 0);
    EXPECT_FALSE(owner->HostWasPlaying());
    EXPECT_EQ(last.flags, owner->last_flags);
    // Starting again anchors afresh.
    Block(Info(48000, 2.0), 512);
    ExpectAnchor(48000, 2 * kQuarter, 2 * kQuarter);
}

// A jump forward by more than a quarter or back re-anchors at the host's
// PPQ; a host sample running back re-anchors with the snap.
TEST_F(Bridge, JumpsReanchor)
{
    NewOwner(true);
    Block(Info(0, 0), 512);
    Block(Info(512, 3.0), 512);
    ExpectAnchor(512, 3 * kQuarter, 3 * kQuarter);
    Block(Info(1024, 2.5), 512);
    ExpectAnchor(1024, 60000, 60000);
    Block(Info(100, 0.99997), 512);
    ExpectAnchor(100, kQuarter, kQuarter);
    Block(Info(612, 1.0 + 512.0 / kQuarter), 512);
    ExpectAnchor(100, kQuarter, kQuarter + 512);
}

// Loop 4..8 with its end 100 frames into a 512-frame block: 100 frames up
// to the loop end at offset 0, then 412 from the loop start at offset 100;
// the next block goes on 412 frames after the loop start.
TEST_F(Bridge, LoopEndInsideBlockRendersTwice)
{
    // Notes at the loop start (quarter 4) and 94 samples before its end.
    AddPhrase(track, 1024, {{0, 64, 60}, {1023, 1, 62}});
    NewOwner(true);
    Block(Loop(0, 0, 4, 8), 512);
    const int64_t end = 8 * kQuarter;
    ASSERT_EQ(end, song.SampleAt(8.0));
    auto notes = Block(Loop(end - 100, (end - 100.0) / kQuarter, 4, 8), 512);
    const Note* before = FindNoteOn(notes, 62);
    const Note* after = FindNoteOn(notes, 60);
    ASSERT_NE(nullptr, before);
    ASSERT_NE(nullptr, after);
    EXPECT_LT(before->delta, 100);
    EXPECT_EQ(100, after->delta);
    EXPECT_EQ(4.0, last.ppqPos);
    ExpectAnchor(end - 100 + 512, 4 * kQuarter + 412, 4 * kQuarter);
    EXPECT_EQ(512 + 512, owner->RunningPosition());

    Block(Loop(end + 412, 4.0 + 412.0 / kQuarter, 4, 8), 512);
    EXPECT_EQ(4 * kQuarter + 412, owner->song_sample_position);
}

// The host wraps (PPQ at or past the loop end) while its sample position
// runs on: the anchor is the host sample, so the next block follows on.
TEST_F(Bridge, LoopRestartAnchorsAtHostSample)
{
    NewOwner(true);
    Block(Loop(10000, 5.0, 4, 8), 512);
    ExpectAnchor(10000, 5 * kQuarter, 5 * kQuarter);
    Block(Loop(10512, 8.0, 4, 8), 512);
    EXPECT_EQ(4.0, last.ppqPos);
    ExpectAnchor(10512, 4 * kQuarter, 4 * kQuarter);
    Block(Loop(11024, 4.0 + 512.0 / kQuarter, 4, 8), 512);
    EXPECT_EQ(4 * kQuarter + 512, owner->song_sample_position);
    // A loop start before 0 restarts at 0.
    Block(Loop(11536, 8.5, -2, 8), 512);
    EXPECT_EQ(0.0, last.ppqPos);
    ExpectAnchor(11536, 0, 0);
}

// The players get the array's capacity: a block with more notes than that
// fills it exactly (the array is exactly 2064 records: ASan sees any more).
TEST_F(Bridge, PlayersBoundedByArrayCapacity)
{
    for (int t = 0; t < 20; ++t)
    {
        Track* many = AddKindTrack(song, kInstrumentMIDI);
        many->SetMIDIChannel(t % 16);
        auto* instance = new PhraseInstance(nullptr);
        instance->length = 1024;
        instance->def.length = 1024;
        for (short key = 0; key < 120; ++key)
            instance->def.noteList.AddEvent(PhraseNoteEvent(0, 64, key, 100));
        many->AddPhrase(instance, 0);
    }
    NewOwner(true);
    int written = -1;
    Block(Info(0, 0), 512, &written);
    EXPECT_EQ(kTAVstMidiEventCapacity, written);
}

// Values no host should send: the block stays inside the array and every
// position stays finite and far from wrapping (UBSan watches the arithmetic).
TEST_F(Bridge, HostileTransportStaysBounded)
{
    AddPhrase(track, 0, {{0, 64, 60}});
    NewOwner(true);
    const double inf = INFINITY;
    struct Row
    {
        double samplePos;
        double ppq;
        double tempo;
        double rate;
        int numerator;
        int32_t flags;
    } rows[] = {
        {NAN, NAN, NAN, NAN, INT32_MIN, kVstTransportPlaying},
        {1e300, 1e300, 1e300, 1e300, INT32_MAX, kVstTransportPlaying | kVstTransportCycleActive},
        {-1e300, -1e300, -inf, -inf, 0, kVstTransportPlaying},
        {inf, -inf, 0.0, 0.0, 3, kVstTransportPlaying | kVstTransportCycleActive},
        {9.2e18, 4.0, 120.0, 48000.0, 4, kVstTransportPlaying},
        {-9.2e18, 3.0, 120.0, 48000.0, 4, kVstTransportPlaying},
        {0.0, 0.0, 120.0, 48000.0, 4, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.samplePos);
        TAVstTimeInfo info = Loop(row.samplePos, row.ppq, -inf, NAN);
        info.flags = row.flags;
        info.tempo = row.tempo;
        info.sampleRate = row.rate;
        info.timeSigNumerator = row.numerator;
        info.cycleEndPos = row.ppq;
        int written = -1;
        Block(info, 512, &written);
        EXPECT_GE(written, 0);
        EXPECT_LE(written, kTAVstMidiEventCapacity);
        for (int64_t v : {owner->host_anchor_sample, owner->song_anchor_sample,
                          owner->song_sample_position, owner->last_host_sample})
            EXPECT_LE(v < 0 ? -v : v, int64_t{1} << 62);
    }
    // Counts from outside the array's bounds, frames beyond any block.
    events.assign(kTAVstMidiEventCapacity, TAVstMidiEvent{});
    TAVstTimeInfo info = Info(0, 0);
    for (int queued : {-5, 5000})
    {
        int count = 99999;
        vst_bridge_render_midi_cantivo(editor.get(), owner.get(), &info, 512, queued, events.data(),
                                       &count);
        EXPECT_LE(count, kTAVstMidiEventCapacity);
    }
    int count = 0;
    const int64_t running = owner->RunningPosition();
    vst_bridge_render_midi_cantivo(editor.get(), owner.get(), &info, -1, 0, events.data(), &count);
    vst_bridge_render_midi_cantivo(editor.get(), owner.get(), &info, INT32_MAX, 0, events.data(),
                                   &count);
    EXPECT_EQ(running, owner->RunningPosition());
}

// ---- State record ----

TEST_F(Bridge, SetChunkAppliesUnderLockAndRefreshesOnReject)
{
    const uint8_t record[] = {'M', 'e', 'l', 'X', 1, 2, 3};
    vst_bridge_set_chunk(editor.get(), record, 1);
    vst_bridge_set_chunk(editor.get(), nullptr, 7);
    EXPECT_EQ(0, log->Count("UnflattenMelody"));
    EXPECT_EQ(0, log->Count("UpdateUIForNewMelody"));

    struct Row
    {
        int result;
        bool lock;
        bool context;
        std::vector<std::string> calls;
    } rows[] = {
        {0,
         true,
         true,
         {"LockViewHierarchy", "UnflattenMelody", "UpdateUIForNewMelody", "UnlockViewHierarchy"}},
        {-1,
         true,
         true,
         {"LockViewHierarchy", "UnflattenMelody", "ShowMelodyError", "UpdateUIForNewMelody",
          "UnlockViewHierarchy"}},
        {0, false, true, {"LockViewHierarchy", "UnflattenMelody", "UpdateUIForNewMelody"}},
        {0, true, false, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.result);
        log->Clear();
        editor->Script().unflattenResult = row.result;
        editor->Script().lockViewHierarchy = row.lock;
        editor->Script().hasMelodyContext = row.context;
        vst_bridge_set_chunk(editor.get(), record, sizeof(record));
        EXPECT_EQ(row.calls, log->Names());
        if (row.context)
        {
            EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof(record)),
                      editor->LastMelodyBytes());
        }
    }
    log->Clear();
    editor->Script().unflattenResult = -1;
    editor->Script().hasMelodyContext = true;
    vst_bridge_set_chunk(editor.get(), record, 2);
    ASSERT_EQ(1, log->Count("ShowMelodyError"));
    EXPECT_EQ("Melody could not be loaded.", log->Named("ShowMelodyError")[0].text);
    EXPECT_EQ(1.0, log->Named("UpdateUIForNewMelody")[0].a);
    EXPECT_EQ(1.0, log->Named("UpdateUIForNewMelody")[0].b);
}

int g_waits = 0;
int g_startAfter = -1;
PluginEditor* g_starting = nullptr;
void CountWait(int milliseconds)
{
    EXPECT_EQ(500, milliseconds);
    if (++g_waits == g_startAfter && g_starting != nullptr)
        g_starting->SetStarted(true);
}

TEST_F(Bridge, GetChunkWaitsForStartThenWritesFromZero)
{
    PluginBridgeWaitFunc previous = SetPluginBridgeWait(&CountWait);
    editor->Script().flattenBytes = {'M', 'e', 'l', 'X', 9};
    PBuffer buffer;
    buffer += 0x11223344;
    buffer += 0x55667788;

    struct Row
    {
        bool nullEditor;
        int startAfter; // -1: never; 0: already started
        bool context;
        int waits;
        bool wrote;
    } rows[] = {{true, -1, true, 10, false},
                {false, -1, true, 10, false},
                {false, 3, true, 3, true},
                {false, 0, true, 0, true},
                {false, 0, false, 0, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.waits);
        g_waits = 0;
        g_startAfter = row.startAfter;
        g_starting = editor.get();
        editor->SetStarted(row.startAfter == 0);
        editor->Script().hasMelodyContext = row.context;
        log->Clear();
        const int before = buffer.Cursor();
        const bool wrote =
            vst_bridge_get_chunk_new(row.nullEditor ? nullptr : editor.get(), &buffer);
        EXPECT_EQ(row.wrote, wrote);
        EXPECT_EQ(row.waits, g_waits);
        EXPECT_EQ(row.wrote ? 1 : 0, log->Count("FlattenMelody"));
        if (row.wrote)
        {
            ASSERT_EQ(5, buffer.Cursor());
            EXPECT_EQ(0, std::memcmp(buffer.Data(), "MelX\x09", 5));
        }
        else if (row.context)
        {
            EXPECT_EQ(before, buffer.Cursor());
        }
    }
    SetPluginBridgeWait(previous);
}

} // namespace
