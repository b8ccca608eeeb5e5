// Every lock the host block may meet, held by a real control thread while
// blocks run on an audio thread of their own: the blocks return while the
// lock is still held, the skipped work is counted, and once the lock is free
// the players go on where they were (no restart), late sequencer events
// come at the block's offset, and no note is left without its note-off.
#include "../Phrases/TrackRenderSupport.h"
#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "MIDIInput.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using track_render_test::RenderSong;

namespace
{
// A control thread that takes a lock and keeps it until Release().
class HeldLock
{
public:
    HeldLock(std::function<void()> take, std::function<void()> give)
        : m_thread([this, take, give] {
              take();
              std::unique_lock<std::mutex> guard(m_mutex);
              m_held = true;
              m_cv.notify_all();
              m_cv.wait(guard, [this] { return m_release; });
              give();
              m_held = false;
              m_cv.notify_all();
          })
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_cv.wait(guard, [this] { return m_held; });
    }
    ~HeldLock()
    {
        Release();
        m_thread.join();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool Held()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_held;
    }
    // Returns once the lock is given back.
    void Release()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_release = true;
        m_cv.notify_all();
        m_cv.wait(guard, [this] { return !m_held; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_release = false;
    std::thread m_thread;
};

// Runs the blocks on a thread of their own (the host's audio thread). True
// when they all returned while the lock was still held; blocks that wait
// are freed by letting the lock go after the limit, so the test fails
// rather than hangs.
bool BlocksReturnWhileHeld(HeldLock& lock, const std::function<void()>& blocks)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread audio([&] {
        blocks();
        done.set_value();
    });
    const bool prompt = finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const bool stillHeld = lock.Held();
    lock.Release();
    audio.join();
    return prompt && stillHeld;
}

class PluginMode
{
public:
    PluginMode() : m_old(vst_mode.load()) { vst_mode = true; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

// One note-on as the host receives it, on the running-position time line.
struct NoteOn
{
    int64_t time;
    int channel;
    int key;
};

constexpr int kFrames = 512;
constexpr int64_t kQuarter = 24000; // samples of 256 ticks at 120 BPM, 48 kHz
constexpr int kNotes = 16;
constexpr int kHostChannel = 0;
constexpr int kPreviewChannel = 1;
constexpr int kSequencerChannel = 9;
// Blocks 100-149 run while the lock is held: note 2's note-off (sample
// 60000) and note 3's note-on (72000) fall inside; note 4 begins at 96000.
constexpr int kHeldFrom = 100;
constexpr int kHeldTo = 150;
constexpr int64_t kSequencerEventTime = 61000;

// Player 0 follows the host over one song, a preview player (index 1)
// follows the running position over another; both hold an eighth note on
// every quarter (note k at tick 256 k, key 60 + k). The host plays from 0
// without a stop, so host position and running position agree.
class Contention : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler.Sequencer()->SetVSTMode(true);
        handler.SetAudioEngine(&engine);
        hostTrack = AddNotes(host, kHostChannel);
        previewTrack = AddNotes(preview, kPreviewChannel);
        handler.AddSongRenderer(new RTSongRenderer(&host.song, false, false, false), &host);
        auto* player = new RTSongRenderer(&preview.song, false, false, false);
        handler.AddSongRenderer(player, &preview);
        player->Start(0, 0, -1, false);
        previewPlayer = player;
    }

    static Track* AddNotes(RenderSong& s, int channel)
    {
        Track* track = s.AddTrack();
        track->SetMIDIChannel(channel);
        PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 4096);
        for (int k = 0; k < kNotes; ++k)
            phrase->def.noteList.AddEvent(
                PhraseNoteEvent(k * 256, 128, static_cast<short>(60 + k), 100));
        RenderSong::Settle(track);
        EXPECT_EQ(0, track->eventLists[0].Reserve(256));
        EXPECT_EQ(0, track->eventLists[1].Reserve(256));
        s.song.CalculateTempoMapSamples(nullptr, 48000);
        return track;
    }

    void Block(int block, bool playing = true)
    {
        int count = 0;
        const int64_t running = handler.RunningPosition() < 0 ? 0 : handler.RunningPosition();
        handler.RenderAllRenderersMIDI(playing, static_cast<int64_t>(block) * kFrames, 0, kFrames,
                                       &count, events.data());
        for (int i = 0; i < count; ++i)
        {
            const TAVstMidiEvent& e = events[i];
            const int channel = e.bus * 16 + (e.midiData[0] & 0x0F);
            const int kind = e.midiData[0] & 0xF0;
            const int key = e.midiData[1] & 0x7F;
            if (kind == 0x90 && e.midiData[2] != 0)
            {
                noteOns.push_back({running + e.deltaFrames, channel, key});
                sounding[channel][key] = true;
            }
            else if (kind == 0x80 || kind == 0x90)
                sounding[channel][key] = false;
            else if (kind == 0xB0 && e.midiData[1] >= 120)
                sounding[channel].fill(false);
        }
    }

    int Sounding() const
    {
        int n = 0;
        for (const auto& [channel, keys] : sounding)
            for (bool on : keys)
                n += on;
        return n;
    }

    // Blocks before the hold, the held stretch on the audio thread, then on
    // to just before note 4, checking the rules every lock shares.
    void RunAround(const std::function<void()>& take, const std::function<void()>& give)
    {
        handler.Sequencer()->AddEvent(kSequencerEventTime, true, nullptr, nullptr, 0x90,
                                      kSequencerChannel, 100, 1, 0);
        handler.Sequencer()->AddEvent(kSequencerEventTime + 100, true, nullptr, nullptr, 0x80,
                                      kSequencerChannel, 100, 0, 0);
        for (int b = 0; b < kHeldFrom; ++b)
            Block(b);
        ASSERT_EQ(2, Sounding()); // note 2 sounds on both channels
        HeldLock lock(take, give);
        EXPECT_TRUE(BlocksReturnWhileHeld(lock, [this] {
            for (int b = kHeldFrom; b < kHeldTo; ++b)
                Block(b);
        })) << "a block waited for the lock";
        heldNoteOns = noteOns.size();
        // Just before note 4 (sample 96000): whatever began has ended.
        for (int b = kHeldTo; b < 187; ++b)
            Block(b);
        EXPECT_EQ(0, Sounding()) << "a note was left without its note-off";
        for (int b = 187; b < 400; ++b)
            Block(b);
    }

    // Every note-on of a player at its own sample (no restart, nothing
    // late), none twice; every note from note 4 on played; the sequencer's
    // event once, at its time or (when the sequencer was skipped) at the
    // first block after the lock.
    void ExpectTimeline(bool sequencerSkipped)
    {
        std::map<std::pair<int, int>, int> seen;
        int sequencerEvents = 0;
        for (const NoteOn& n : noteOns)
        {
            if (n.channel == kSequencerChannel)
            {
                ++sequencerEvents;
                EXPECT_EQ(sequencerSkipped ? kHeldTo * kFrames : kSequencerEventTime, n.time);
                continue;
            }
            SCOPED_TRACE(testing::Message() << "channel " << n.channel << " key " << n.key);
            const int k = n.key - 60;
            EXPECT_EQ(k * kQuarter, n.time);
            EXPECT_EQ(1, ++seen[std::make_pair(n.channel, k)]);
        }
        EXPECT_EQ(1, sequencerEvents);
        for (int channel : {kHostChannel, kPreviewChannel})
            for (int k = 4; k < 400 * kFrames / kQuarter; ++k)
                EXPECT_EQ(1, seen[std::make_pair(channel, k)]) << "channel " << channel << " note " << k;
    }

    // The host stops and the preview ends: nothing sounds afterwards.
    void ExpectSilenceAfterStop()
    {
        previewPlayer->Stop(false);
        Block(400, false);
        Block(400, false);
        EXPECT_EQ(0, Sounding());
    }

    PluginMode mode;
    RenderSong host;
    RenderSong preview;
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    Track* hostTrack = nullptr;
    Track* previewTrack = nullptr;
    RTSongRenderer* previewPlayer = nullptr;
    std::vector<TAVstMidiEvent> events = std::vector<TAVstMidiEvent>(kTAVstMidiEventCapacity);
    std::vector<NoteOn> noteOns;
    size_t heldNoteOns = 0;
    std::map<int, std::array<bool, 128>> sounding;
};
} // namespace

// The owner's lock (a control thread registering or stopping players): the
// walk is skipped, the sequencer still delivers on time.
TEST_F(Contention, OwnersLock)
{
    RunAround([this] { handler.Locker()->lock(); }, [this] { handler.Locker()->unlock(); });
    EXPECT_EQ(kHeldTo - kHeldFrom, handler.SkippedBlockCount());
    ExpectTimeline(false);
    ExpectSilenceAfterStop();
}

// Both songs' locks (an edit in progress, SongLockHolder): each player
// sends nothing while busy and counts it.
TEST_F(Contention, SongLocks)
{
    std::unique_ptr<SongLockHolder> holders[2];
    RunAround(
        [&] {
            holders[0] = std::make_unique<SongLockHolder>(&host.song);
            holders[1] = std::make_unique<SongLockHolder>(&preview.song);
        },
        [&] {
            holders[1].reset();
            holders[0].reset();
        });
    EXPECT_EQ(kHeldTo - kHeldFrom, handler.SongRendererAt(0)->BusySliceCount());
    EXPECT_EQ(kHeldTo - kHeldFrom, previewPlayer->BusySliceCount());
    EXPECT_EQ(0, handler.SkippedBlockCount());
    ExpectTimeline(false);
    ExpectSilenceAfterStop();
}

// The sequencer's lock (a preview being scheduled): the due event waits and
// comes late at the offset of the first block that gets the lock; the
// players go on undisturbed.
TEST_F(Contention, SequencerLock)
{
    RTSequencer* sequencer = handler.Sequencer();
    const int64_t skipped = sequencer->SkippedLockCount();
    RunAround([sequencer] { sequencer->Locker()->lock(); },
              [sequencer] { sequencer->Locker()->unlock(); });
    EXPECT_EQ(kHeldTo - kHeldFrom, sequencer->SkippedLockCount() - skipped);
    ExpectTimeline(true);
    ExpectSilenceAfterStop();
}

// The tracks' realtime-note locks (the counters of sounding notes).
TEST_F(Contention, RealtimeNoteLocks)
{
    RunAround(
        [this] {
            hostTrack->realtimeNoteLock.lock();
            previewTrack->realtimeNoteLock.lock();
        },
        [this] {
            previewTrack->realtimeNoteLock.unlock();
            hostTrack->realtimeNoteLock.unlock();
        });
    ExpectTimeline(false);
    ExpectSilenceAfterStop();
}

// The tracks' event-list locks (a reader of the rendered lists), both sets.
TEST_F(Contention, EventListLocks)
{
    RunAround(
        [this] {
            for (Track* track : {hostTrack, previewTrack})
                for (TAMIDIEventList& list : track->eventLists)
                    list.Lock();
        },
        [this] {
            for (Track* track : {hostTrack, previewTrack})
                for (TAMIDIEventList& list : track->eventLists)
                    list.Unlock();
        });
    // The windows rendered in the held stretch met the lists and skipped.
    EXPECT_GT(handler.SongRendererAt(0)->BusySliceCount(), 0);
    EXPECT_GT(previewPlayer->BusySliceCount(), 0);
    ExpectTimeline(false);
    ExpectSilenceAfterStop();
}

// The MIDI engine token is replaced by a control thread (first Acquire,
// last Release) while the audio thread takes MIDI Machine Control Locate
// messages, which write into the current token: no block waits and no
// token is freed under the writer (ASan, TSan).
TEST(ContentionToken, TokenTurnoverUnderLocateMessages)
{
    RTMidiEventHandler::Default();
    const unsigned char locate[12] = {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06,
                                      0x01, 0x00, 0x00, 0x01, 0x00, 0x00};
    std::atomic<bool> stop{false};
    std::thread control([&] {
        while (!stop.load())
        {
            RTMidiEngine::Acquire();
            RTMidiEngine::Release();
        }
    });
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread audio([&] {
        for (int i = 0; i < 20000; ++i)
            ProcessMIDILongMessage(locate, sizeof(locate));
        done.set_value();
    });
    const bool prompt = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    stop = true;
    control.join();
    audio.join();
    EXPECT_TRUE(prompt);
    EXPECT_EQ(0, RTMidiEngine::ReferenceCount());
    ProcessMIDILongMessage(locate, sizeof(locate));
    EXPECT_EQ(10000u, RTMidiEngine::Default()->mmcLocatePosition.load()); // 1 s
}
