// The Melody Editor's playback through the real players' owner and a block
// driver at 48 kHz and 120 BPM (one tick = 93.75 samples, tick 256 = sample
// 24000): the host-synchronised song, the preview started and stopped by
// 'ME>>', its loop range, the hand-over to the host, the missing-instrument
// error and the chord track.
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "Context.h"
#include "DatabaseSetup.h"
#include "InstrumentDB.h"
#include "MelodyEditorPanelPort.h"
#include "PLooper.h"
#include "PLooperAfterDispatch.h"
#include "PMessage.h"
#include "PhraseDB.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "RandomSupport.h"
#include "RecordingPort.h"
#include "Song.h"
#include "TestSupport.h"
#include "Track.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kPlay = 0x4D453E3E; // 'ME>>'
constexpr uint32_t kPreview = MelodyEditorPanelPort::kPreviewButton;
constexpr int kBlock = 480;

// A port with a timeline: it keeps the time source and the playhead's state.
class TimelinePort : public RecordingPort
{
public:
    bool HasTimeline() override { return true; }
    int TimelinePosition() override
    {
        std::lock_guard<std::mutex> hold(m_state);
        return position;
    }
    void SetTimelinePosition(int tick) override
    {
        RecordingPort::SetTimelinePosition(tick);
        std::lock_guard<std::mutex> hold(m_state);
        position = tick;
    }
    void SetTimelineTimeSource(std::function<int()> source) override
    {
        RecordingPort::SetTimelineTimeSource(source);
        std::lock_guard<std::mutex> hold(m_state);
        m_source = std::move(source);
    }
    void EnableRealtimeTimeline(bool on, int from, int end) override
    {
        RecordingPort::EnableRealtimeTimeline(on, from, end);
        std::lock_guard<std::mutex> hold(m_state);
        realtime = on;
    }
    // What the playhead would show now; -1 without a source.
    int Playhead()
    {
        std::function<int()> source;
        {
            std::lock_guard<std::mutex> hold(m_state);
            source = m_source;
        }
        return source ? source() : -1;
    }
    bool Realtime()
    {
        std::lock_guard<std::mutex> hold(m_state);
        return realtime;
    }
    // The Preview button's states in order.
    std::vector<int64_t> PreviewStates()
    {
        std::vector<int64_t> states;
        for (const PortCall& call : CallsNamed("SetButtonState"))
            if (call.a == kPreview)
                states.push_back(call.b);
        return states;
    }

    int position = 0;
    bool realtime = false;

private:
    std::mutex m_state;
    std::function<int()> m_source;
};

struct NoteOn
{
    int64_t sample;
    int note;
    int channel;
    bool operator==(const NoteOn& other) const
    {
        return sample == other.sample && note == other.note && channel == other.channel;
    }
};

class MelodyEditorPlaybackTest : public ::testing::Test
{
protected:
    // The checks of the first blocks need a note there.
    cantivo_test::ScopedGlobalSeed seed{0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull};
    void SetUp() override
    {
        m_oldMode = vst_mode.load();
        vst_mode = true;
        m_oldDatabase = instrument_database;
        database = std::make_unique<InstrumentDB>(m_dir.Path().c_str());
        instrument_database = database.get();
    }
    void TearDown() override
    {
        context.reset();
        instrument_database = m_oldDatabase;
        vst_mode = m_oldMode;
    }

    MelodyEditorContext* Make()
    {
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        context->GenerateNewMelody();
        port.Clear();
        return context.get();
    }

    RTSongRenderer* Preview()
    {
        for (int i = players.CountSongRenderers() - 1; i >= 0; --i)
            if (players.SongRendererAt(i)->cookie == context->PreviewButtonKey())
                return players.SongRendererAt(i);
        return nullptr;
    }

    // Blocks of the owner until frames have gone by; the note-ons with their
    // sample counted from the first block of this call.
    std::vector<NoteOn> Run(bool hostPlaying, int64_t frames)
    {
        std::vector<NoteOn> notes;
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        for (int64_t done = 0; done < frames; done += kBlock)
        {
            int count = 0;
            players.RenderAllRenderersMIDI(hostPlaying, m_hostPosition, 0, kBlock, &count,
                                           events.data());
            for (int i = 0; i < count; ++i)
            {
                const TAVstMidiEvent& e = events[i];
                if ((e.midiData[0] & 0xF0) == 0x90 && e.midiData[2] > 0)
                    notes.push_back({done + e.deltaFrames, e.midiData[1], e.midiData[0] & 0x0F});
            }
            if (hostPlaying)
                m_hostPosition += kBlock;
        }
        return notes;
    }

    // The stop task runs on a thread of its own.
    bool WaitForPreviewState(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (port.PreviewStates().size() < count)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Send(uint32_t code)
    {
        PMessage message(code);
        EXPECT_TRUE(context->MessageReceived(&message));
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    TimelinePort port;
    std::unique_ptr<InstrumentDB> database;
    std::unique_ptr<MelodyEditorContext> context;
    int64_t m_hostPosition = 0;

private:
    cantivo_test::TempDir m_dir;
    bool m_oldMode = false;
    InstrumentDB* m_oldDatabase = nullptr;
};

TEST_F(MelodyEditorPlaybackTest, PreviewStartsAndStopsAndThePlayheadReturns)
{
    Make();
    port.position = 512;
    Send(kPlay);
    RTSongRenderer* player = Preview();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->playing.load());
    EXPECT_EQ(player->StartTick(), 512);
    EXPECT_EQ(player->StopTick(), -1);
    EXPECT_FALSE(player->IsLooping());
    EXPECT_EQ(context->savedTimePosition, 512);
    EXPECT_TRUE(port.Realtime());

    // One beat later (the block starting at sample 24000) the playhead is
    // one beat on.
    const std::vector<NoteOn> notes = Run(false, 24000 + kBlock);
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(port.Playhead(), 768);

    port.SetTimelinePosition(1500);
    Send(kPlay);
    ASSERT_TRUE(WaitForPreviewState(3));
    EXPECT_EQ(port.PreviewStates(), (std::vector<int64_t>{1, 1, 0}));
    EXPECT_EQ(port.TimelinePosition(), 512);
    EXPECT_FALSE(port.Realtime());
    EXPECT_EQ(port.Playhead(), -1);

    // The owner lets the stopped player go within two blocks.
    Run(false, 2 * kBlock);
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(players.CountSongRenderers(), 1);
}

TEST_F(MelodyEditorPlaybackTest, PreviewStoppedBeforeItsFirstBlockStaysSilent)
{
    Make();
    Send(kPlay);
    Send(kPlay);
    ASSERT_TRUE(WaitForPreviewState(3));
    EXPECT_TRUE(Run(false, 4 * kBlock).empty());
    EXPECT_EQ(Preview(), nullptr);
}

TEST_F(MelodyEditorPlaybackTest, PreviewAndHostPlayTheSameMelodyOnTime)
{
    Make();
    Send(kPlay);
    const std::vector<NoteOn> preview = Run(false, 96000);
    Send(kPlay);
    ASSERT_TRUE(WaitForPreviewState(3));
    Run(false, 2 * kBlock);

    // The editor object rebuilds the host song when the host starts.
    context->UpdateMelodySong();
    context->ExternalHostPlayback(true);
    const std::vector<NoteOn> host = Run(true, 96000);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(host, preview);

    // Each note-on is the melody's note on its tick: tick * 93.75 samples.
    const PhraseNoteList& rendered = context->MelodyInstance()->renderedNotes;
    size_t checked = 0;
    for (int i = 0; i < rendered.CountEvents() && checked < host.size(); ++i)
    {
        const int64_t tick = rendered.EventAt(i).start;
        if (tick * 375 / 4 >= 96000)
            break;
        EXPECT_EQ(host[checked].sample, tick * 375 / 4) << "note " << i;
        EXPECT_EQ(host[checked].note, rendered.EventAt(i).renderedNote) << "note " << i;
        ++checked;
    }
    EXPECT_EQ(checked, host.size());
    Run(true, kBlock);
    EXPECT_EQ(port.Playhead(), 1024);
}

TEST_F(MelodyEditorPlaybackTest, LoopRangeChoosesStartAndEnd)
{
    struct Case
    {
        const char* name;
        bool rangeOn;
        int rangeStart, rangeEnd;
        int loopFlag;
        int startTick, loopStartTick, stopTick;
        bool looping;
    };
    const Case cases[] = {
        {"range on, loop on", true, 1024, 2048, 1, 1024, 1024, 2048, true},
        {"range on, loop off", true, 1024, 2048, 0, 1024, 1024, 2048, false},
        {"start not below end", true, 2048, 1024, 1, 300, 0, -1, true},
        {"range off", false, 1024, 2048, 5, 300, 0, -1, true},
        {"negative loop flag", false, 0, 0, -1, 300, 0, -1, false},
    };
    Make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        port.SetTimelinePosition(300);
        context->loopRangeOn = c.rangeOn;
        context->loopRangeStart = c.rangeStart;
        context->loopRangeEnd = c.rangeEnd;
        context->loopFlag = c.loopFlag;
        context->StartPlayback();
        Run(false, kBlock);
        RTSongRenderer* player = Preview();
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(player->playing.load());
        EXPECT_EQ(player->StartTick(), c.startTick);
        EXPECT_EQ(player->LoopStartTick(), c.loopStartTick);
        EXPECT_EQ(player->StopTick(), c.stopTick);
        EXPECT_EQ(player->IsLooping(), c.looping);
        context->StopPlayback();
        Run(false, 2 * kBlock);
        EXPECT_EQ(Preview(), nullptr);
    }
}

TEST_F(MelodyEditorPlaybackTest, LoopedRangeKeepsThePlayheadInside)
{
    Make();
    context->loopRangeOn = true;
    context->loopRangeStart = 1024;
    context->loopRangeEnd = 2048;
    context->loopFlag = 1;
    Send(kPlay);
    // Five beats in: the range is four beats long, so the preview came round.
    Run(false, 5 * 24000 + 2400);
    ASSERT_NE(Preview(), nullptr);
    EXPECT_TRUE(Preview()->playing.load());
    const int tick = port.Playhead();
    EXPECT_GE(tick, 1024);
    EXPECT_LT(tick, 2048);
}

TEST_F(MelodyEditorPlaybackTest, HostStartStopsThePreviewAndHostStopRestores)
{
    Make();
    port.SetTimelinePosition(256);
    Send(kPlay);
    Run(false, 4 * kBlock);

    port.SetTimelinePosition(900);
    context->UpdateMelodySong();
    context->ExternalHostPlayback(true);
    ASSERT_TRUE(WaitForPreviewState(3));
    const std::vector<PortCall> enabled = port.CallsNamed("SetButtonEnabled");
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].a, kPreview);
    EXPECT_EQ(enabled[0].b, 0);
    // The preview's stop leaves the playhead to the host.
    EXPECT_TRUE(port.Realtime());
    EXPECT_EQ(port.TimelinePosition(), 900);
    Run(true, 24000 + kBlock);
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(port.Playhead(), 256);
    // While the host plays the melody, the shortcut starts no second copy.
    Send(kPlay);
    Run(true, kBlock);
    EXPECT_EQ(Preview(), nullptr);

    context->ExternalHostPlayback(false);
    const std::vector<PortCall> after = port.CallsNamed("SetButtonEnabled");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].b, 1);
    EXPECT_FALSE(port.Realtime());
    EXPECT_EQ(port.Playhead(), -1);
    EXPECT_EQ(port.TimelinePosition(), 256);
    // The panel work of the host's start, the preview's stop and the host's
    // stop went through the window.
    EXPECT_EQ(port.CallsNamed("PostToWindow").size(), 3u);
}

// The host's start reaches the editor through the shell's mailbox, after the
// blocks: a preview the shortcut asked for just before the start but handled
// after it (the window's thread was busy) must not start. It would play
// beside the host's player, or, handled just before the host's stop, after
// it, where nothing ends its notes.
TEST_F(MelodyEditorPlaybackTest, APreviewHandledAfterTheHostsStartDoesNotStart)
{
    Make();
    context->UpdateMelodySong();
    ASSERT_FALSE(Run(true, 4 * kBlock).empty());
    Send(kPlay);
    EXPECT_TRUE(Run(false, 48000).empty());
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(port.PreviewStates(), (std::vector<int64_t>{1, 0}));
}

TEST_F(MelodyEditorPlaybackTest, OutsidePluginModeThePlayheadFollowsTheClock)
{
    Make();
    vst_mode = false;
    port.SetTimelinePosition(512);
    Send(kPlay);
    // The preview starts on its own thread, which a busy machine may let
    // wait: the playhead first moves on from where the preview started.
    int first = -1;
    for (int waited = 0; waited < 10000 && first <= 512; waited++)
    {
        first = port.Playhead();
        if (first <= 512)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(first, 512);
    // 120 BPM: 512 ticks a second. Between two readings the playhead moves
    // by the clock's time between them, however late either reading comes.
    using Clock = std::chrono::steady_clock;
    const auto ticks = [](Clock::duration d) {
        return int(std::chrono::duration_cast<std::chrono::microseconds>(d).count() * 512 / 1000000);
    };
    const Clock::time_point beforeFirst = Clock::now();
    first = port.Playhead();
    const Clock::time_point afterFirst = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point beforeSecond = Clock::now();
    const int second = port.Playhead();
    const Clock::time_point afterSecond = Clock::now();
    EXPECT_GE(second - first, ticks(beforeSecond - afterFirst) - 2);
    EXPECT_LE(second - first, ticks(afterSecond - beforeFirst) + 2);
    // The stop releases the button at once, and the stop task again.
    context->StopPlayback();
    ASSERT_TRUE(WaitForPreviewState(3));
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(port.Playhead(), -1);
}

// Outside plug-in mode a stop deletes the preview player and its song at
// once, while the playhead's thread reads them through the clock source:
// the stop waits for a reading source, and a source never reads a freed
// song (the sanitizer builds prove it).
TEST_F(MelodyEditorPlaybackTest, StopsFreeNoSongThePlayheadSourceReads)
{
    Make();
    vst_mode = false;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread playhead(
        [&]
        {
            while (!done.load())
            {
                port.Playhead();
                reads.fetch_add(1);
            }
        });
    for (int round = 0; round < 8; round++)
    {
        SCOPED_TRACE(round);
        Send(kPlay);
        ASSERT_NE(Preview(), nullptr);
        const int before = reads.load();
        while (reads.load() < before + 3)
            std::this_thread::yield();
        context->StopPlayback();
        EXPECT_EQ(Preview(), nullptr);
        // The button's three states: pressed, released, and the stop task's.
        ASSERT_TRUE(WaitForPreviewState(size_t(3 * (round + 1))));
    }
    done = true;
    playhead.join();
}

TEST_F(MelodyEditorPlaybackTest, MissingInstrumentShowsTheErrorAndReleasesTheButton)
{
    Make();
    instrument_database = nullptr;
    Send(kPlay);
    const std::vector<PortCall> errors = port.CallsNamed("AnimatedError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Melody Preview Instrument not found!");
    EXPECT_EQ(port.PreviewStates(), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(players.CountSongRenderers(), 1);
}

TEST_F(MelodyEditorPlaybackTest, ChordTrackPlaysOnlyWhenAsked)
{
    // The chord track plays through the factory chord generator.
    static cantivo_test::TempDir databases;
    if (phrase_database == nullptr)
        KELDInitialize(databases.Path().c_str(), nullptr);
    ASSERT_NE(phrase_database, nullptr);
    Make();
    BasicChord first("Dm");
    first.length = 2048;
    BasicChord second("G7");
    second.length = 2048;
    context->chordTrack.AddChord(&first, -1);
    context->chordTrack.AddChord(&second, -1);

    size_t states = 0;
    for (int playChords : {0, 1})
    {
        SCOPED_TRACE(playChords);
        context->playChords = playChords;
        Send(kPlay);
        RTSongRenderer* player = Preview();
        ASSERT_NE(player, nullptr);
        Song* song = player->GetSong();
        ASSERT_EQ(song->CountTracks(), 1 + playChords);
        const std::vector<NoteOn> notes = Run(false, 24000);
        // The melody alone sounds one note at a time; the chord adds its
        // notes at the start.
        int atStart = 0;
        for (const NoteOn& n : notes)
            atStart += n.sample == 0 ? 1 : 0;
        if (playChords == 0)
            EXPECT_EQ(atStart, 1);
        else
            EXPECT_GE(atStart, 3);
        Send(kPlay);
        states += 3;
        ASSERT_TRUE(WaitForPreviewState(states));
        Run(false, 2 * kBlock);
    }
}

TEST_F(MelodyEditorPlaybackTest, ReplacedHostSongsAreFilledAgainOrRetireThroughTheOwner)
{
    Make();
    RTSongRenderer* host = context->HostPlayer();
    ASSERT_EQ(players.SongRendererAt(0), host);
    context->UpdateMelodySong();
    Song* first = host->GetSong();
    const int queued = players.CountQueuedForDeletion();
    // No block reads the song let go: the next hand-over fills it again, so
    // two songs take turns and nothing new is made or retired.
    context->UpdateMelodySong();
    Song* second = host->GetSong();
    EXPECT_NE(second, first);
    context->UpdateMelodySong();
    EXPECT_EQ(host->GetSong(), first);
    EXPECT_EQ(players.CountQueuedForDeletion(), queued);
    // The song plays its own copy of the melody: editing goes on while it plays.
    ASSERT_EQ(host->GetSong()->CountTracks(), 1);
    ASSERT_EQ(host->GetSong()->TrackAt(0)->CountPhrases(), 1);
    EXPECT_NE(host->GetSong()->TrackAt(0)->PhraseAt(0), context->MelodyInstance());

    // A host block in progress may still read the song let go: it is kept
    // no longer, the one kept before retires through the owner's delayed
    // deletion, and a new song is made.
    players.BeginHostBlock();
    context->UpdateMelodySong();
    context->UpdateMelodySong();
    players.EndHostBlock();
    Song* fresh = host->GetSong();
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    EXPECT_EQ(players.CountQueuedForDeletion(), queued + 1);

    // The window thread and the host-event thread rebuild at the same time:
    // every song let go is kept or retired exactly once (the address
    // sanitizer sees no double deletion, no leak).
    auto rebuild = [this]
    {
        for (int i = 0; i < 20; ++i)
            context->UpdateMelodySong();
    };
    std::thread other(rebuild);
    rebuild();
    other.join();
    ASSERT_EQ(host->GetSong()->CountTracks(), 1);

    // A context going away while its preview plays leaves no player behind
    // that could call back into it.
    Send(kPlay);
    ASSERT_NE(Preview(), nullptr);
    context.reset();
    EXPECT_EQ(players.CountSongRenderers(), 0);
    Run(false, 4 * kBlock);
}

// A kept song filled again with a new melody plays exactly what a song made
// afresh for that melody plays, also after the tempo changed (as a host's
// tempo changes it) since the kept song was made.
TEST_F(MelodyEditorPlaybackTest, ASongFilledAgainPlaysAsAFreshOne)
{
    Make();
    RTSongRenderer* host = context->HostPlayer();
    context->UpdateMelodySong();
    Song* kept = host->GetSong();
    context->tempo.store(context->tempo.load() * 0.75f);
    context->GenerateNewMelody();
    context->GenerateNewMelody();
    ASSERT_EQ(host->GetSong(), kept) << "the song was not filled again";
    context->ExternalHostPlayback(true);
    const std::vector<NoteOn> refilled = Run(true, 96000);
    ASSERT_FALSE(refilled.empty());
    context->ExternalHostPlayback(false);
    Run(false, kBlock);

    // The same melody in a song made afresh: while a block is in progress,
    // the song let go in it is not filled again (the first hand-over still
    // fills the one let go before the block).
    players.BeginHostBlock();
    context->UpdateMelodySong();
    Song* filled = host->GetSong();
    context->UpdateMelodySong();
    players.EndHostBlock();
    ASSERT_NE(host->GetSong(), kept);
    ASSERT_NE(host->GetSong(), filled);
    m_hostPosition = 0;
    context->ExternalHostPlayback(true);
    EXPECT_EQ(Run(true, 96000), refilled);
}

// The host song built on a thread's own generator is the song built the old
// way, with the process-wide state swapped to the same seed and back: the
// same notes, and the generator ends where the swapped state ended.
TEST_F(MelodyEditorPlaybackTest, TheHostSongOnAThreadsGeneratorEqualsTheOneOnTheSwappedState)
{
    Make();
    const rnd_context seeds[] = {{1, 2},
                                 {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull},
                                 {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull}};
    auto hostNotes = [this]
    {
        m_hostPosition = 0;
        context->ExternalHostPlayback(true);
        std::vector<NoteOn> notes = Run(true, 96000);
        context->ExternalHostPlayback(false);
        Run(false, kBlock);
        return notes;
    };
    for (const rnd_context& seed : seeds)
    {
        SCOPED_TRACE(seed.s0);
        context->GenerateNewMelody();
        rnd_context process;
        rnd_getseed_global(&process);

        rnd_context swapped = seed;
        rnd_setseed_global(&swapped);
        context->UpdateMelodySong();
        rnd_getseed_global(&swapped);
        rnd_setseed_global(&process);
        const std::vector<NoteOn> before = hostNotes();
        ASSERT_FALSE(before.empty());

        rnd_context own = seed;
        {
            ScopedThreadGenerator scope(&own);
            context->UpdateMelodySong();
        }
        EXPECT_EQ(hostNotes(), before);
        EXPECT_EQ(own.s0, swapped.s0);
        EXPECT_EQ(own.s1, swapped.s1);
        EXPECT_EQ(global_rnd_context.s0, process.s0);
        EXPECT_EQ(global_rnd_context.s1, process.s1);
    }
}

// A refresh in a window's dispatch builds the host song after the dispatch,
// on the window's thread, from the generator as it was at the refresh, while
// another thread draws from the process-wide generator: the song, the
// refreshing thread's generator and the other thread's draws all come out as
// when each runs alone.
TEST_F(MelodyEditorPlaybackTest, AHostSongBuiltAfterADispatchLeavesAnotherThreadsDrawsAlone)
{
    Make();
    constexpr int kRefreshes = 40;
    const rnd_context windowSeed = {0x0BADC0FFEE0DDF00ull, 0x5EED5EED12345678ull};
    const rnd_context processSeed = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};
    PLooper* window = new PLooper("refresh");
    window->Run();

    struct Outcome
    {
        rnd_context generator;
        std::vector<NoteOn> notes;
    };
    // The window's generator is its own for each dispatch; the builds after
    // the dispatches run without it.
    auto refresh = [&](std::atomic<bool>* started)
    {
        Outcome out{windowSeed, {}};
        std::atomic<int> done{0};
        for (int i = 0; i < kRefreshes; ++i)
            window->PostLambda(
                [&, started]
                {
                    if (started != nullptr)
                        started->store(true);
                    ScopedThreadGenerator own(&out.generator);
                    context->UpdateUIForNewMelody(false, false);
                    p_run_after_dispatch([&] { done.fetch_add(1); });
                });
        while (done.load() < kRefreshes)
            std::this_thread::yield();
        m_hostPosition = 0;
        context->ExternalHostPlayback(true);
        out.notes = Run(true, 96000);
        context->ExternalHostPlayback(false);
        Run(false, kBlock);
        return out;
    };

    rnd_context process = processSeed;
    rnd_setseed_global(&process);
    const Outcome alone = refresh(nullptr);
    ASSERT_FALSE(alone.notes.empty());
    EXPECT_EQ(global_rnd_context.s0, processSeed.s0);
    EXPECT_EQ(global_rnd_context.s1, processSeed.s1);

    // The other thread draws from the start of the first dispatch to the end
    // of the last build; its draws must be the process-wide sequence.
    process = processSeed;
    rnd_setseed_global(&process);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::vector<uint64_t> drawn;
    std::thread other(
        [&]
        {
            while (!started.load())
                std::this_thread::yield();
            while (!finished.load() || drawn.size() < 1000)
                drawn.push_back(rnd64bit());
        });
    const Outcome together = refresh(&started);
    finished.store(true);
    other.join();
    window->Quit();

    EXPECT_EQ(together.notes, alone.notes);
    EXPECT_EQ(together.generator.s0, alone.generator.s0);
    EXPECT_EQ(together.generator.s1, alone.generator.s1);
    rnd_context expected = processSeed;
    size_t same = 0;
    while (same < drawn.size() && drawn[same] == expected.GetUInt64())
        ++same;
    EXPECT_EQ(same, drawn.size()) << "the other thread's draws were disturbed";
}

} // namespace
