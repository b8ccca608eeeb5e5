// The Melody Editor's playback: the host-synchronised player's song, the
// preview started and stopped by the Preview button or 'ME>>', the hand-over
// between the two when the host starts or stops, and the playhead's time
// sources.
//
// Songs built here play a copy of the melody instance that the song owns, so
// that the window thread can go on editing the melody while the audio thread
// renders, and a song is freed whole by whoever frees it: the preview player
// owns its song, and a replaced host song is retired through the players'
// owner, which deletes it after its delay (the host bridge may still read it
// during the block in progress).
#include "MelodyEditorContext.h"

#include "AudioEngine.h"
#include "CantivoEditor.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "MelodyEditorPanelPort.h"
#include "PBuffer.h"
#include "PSystemTime.h"
#include "PLooperAfterDispatch.h"
#include "PThread.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "SongPreviews.h"
#include "Track.h"
#include "rnd_context.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What the preview's stop task and posted panel work share with the context.
// Its address stands in for the Preview button: the preview player's key in
// the owner and the user pointer of its stop callback.
struct MelodyPreviewLink
{
    // Held while panel work of a task runs; the context's destructor takes
    // it to detach, so no task reaches a context being destroyed. Recursive:
    // a port without a window runs posted work at once, under the poster's
    // hold.
    std::recursive_mutex lock;
    MelodyEditorContext* context = nullptr;
    RTSongRendererHandler* players = nullptr;
    // Counts preview stops (and the detach); a stop task waits for it to
    // move. Bumped from the audio thread too: no allocation, no lock.
    std::atomic<uint32_t> stops{0};
    // While the host plays, the playhead follows the host player.
    std::atomic<bool> hostPlaying{false};
    // The window thread and the host-event thread both hand the host player
    // new songs: one hand-over at a time, so each old song retires once.
    std::mutex songLock;
    // Melody copies taken for the host player are numbered; a hand-over of a
    // copy older than the one installed is dropped (both under songLock).
    uint64_t songSerial = 0;
    uint64_t installedSerial = 0;
    // The song the host player let go last, kept to be filled again by the
    // next hand-over once no block can read it (spareMark: the owner's block
    // mark taken after the swap). Under songLock.
    Song* spare = nullptr;
    uint64_t spareMark = 0;
    // The instruments the kept and the current song were made with.
    Instrument* spareInstrument = nullptr;
    Instrument* installedInstrument = nullptr;
    // The state record of the melody the installed song was made of.
    std::vector<uint8_t> installedRecord;
    // Set when the context lets go of its players: no song is kept after.
    bool closed = false;
    // Held while a playhead source reads a player of this link and its song,
    // and by whatever may free them at once (a stop outside plug-in mode
    // deletes the player and its song): no source reads a freed song. Never
    // held with the view lock awaited.
    std::mutex readers;

    // Normally handed to the owner's delayed deletion when the context goes.
    ~MelodyPreviewLink() { delete spare; }
};

namespace
{

constexpr const char* kNoInstrument = "Melody Preview Instrument not found!";
// The flag that makes the instance regenerate its notes for playback.
constexpr uint32_t kRegenerateForEditing = 0x200;
constexpr int kInvalidateEnd = 0x7FFFFF;
constexpr int kStopTaskLevel = 10;

// When the preview's clock source last saw its player's start, for the
// moments after a restart when the new start lies in the future.
std::atomic<int64_t> g_previewStartTime{0};

// The copy of the melody instance a song plays. It takes the melody phrase
// afresh and regenerates from it: the instance's own definition keeps the
// model it was made with, not the one edited since.
PhraseInstance* MelodyCopy(PhraseInstance* melody, PhraseDef* phrase)
{
    PhraseInstance* copy = melody != nullptr ? new PhraseInstance(melody, false) : nullptr;
    if (copy != nullptr && phrase != nullptr)
    {
        copy->def = *phrase;
        copy->def.flags |= kRegenerateForEditing;
    }
    return copy;
}

// The song of the melody (and the chord track when chords play) on a copy of
// the melody (MelodyCopy), which the song takes over.
Song* BuildMelodySongFromCopy(PhraseInstance* copy, float tempo, Scale* scale,
                              Instrument* instrument, ChordProgression* chords, bool playChords,
                              bool rootPosition, Instrument* chordInstrument, int chordVelocity)
{
    Song* song = CreateSongFromPhraseInstanceReference(copy, tempo, nullptr, scale, instrument, 1,
                                                       false, 0, chords, playChords, rootPosition,
                                                       chordInstrument, chordVelocity);
    if (song == nullptr)
    {
        delete copy;
        return nullptr;
    }
    Track* track = song->CountTracks() > 0 ? song->TrackAt(0) : nullptr;
    if (copy != nullptr)
    {
        // One repeat: the copy is on the first track once, which now owns it.
        if (track != nullptr && track->CountPhrases() == 1 && track->PhraseAt(0) == copy)
            track->phrases.SetOwning(true);
        else
            delete copy;
    }
    song->InvalidateTracks(0, kInvalidateEnd, true);
    return song;
}

Song* BuildMelodySong(PhraseInstance* melody, PhraseDef* phrase, float tempo, Scale* scale,
                      Instrument* instrument, ChordProgression* chords, bool playChords,
                      bool rootPosition, Instrument* chordInstrument, int chordVelocity)
{
    return BuildMelodySongFromCopy(MelodyCopy(melody, phrase), tempo, scale, instrument, chords,
                                   playChords, rootPosition, chordInstrument, chordVelocity);
}

// What the host player's song is made of, taken while the melody holds still.
struct HostSongInputs
{
    std::unique_ptr<PhraseInstance> copy;
    float tempo = 0.0f;
    Scale scale;
    Instrument* instrument = nullptr;
    uint64_t serial = 0;
    // The melody's state record when the copy was taken: what the song
    // plays follows from it.
    std::vector<uint8_t> record;
    // Handed over only when record or instrument differ from the installed
    // song's.
    bool onlyIfChanged = false;
    // Built later (after the dispatch): the process-wide generator as it was
    // when the inputs were taken, so the song comes out as it would have
    // then.
    bool later = false;
    rnd_context random{};
};

// Whether the kept song can be filled again: no block walks the players (the
// owner's lock is taken and let go) and no block that might have read it
// outside the lock is still running.
bool SpareIsFree(const MelodyPreviewLink& link, RTSongRendererHandler* players)
{
    if (players == nullptr)
        return true;
    {
        AutoLock hold(players->Locker());
    }
    return players->HostBlockPassed(link.spareMark);
}

// A song the host player let go goes through the owner's delayed deletion,
// which frees it after any block that still reads it. Expired entries go
// first, so that the queue keeps room for it.
void RetireHostSong(RTSongRendererHandler* players, Song* song)
{
    if (song == nullptr)
        return;
    players->DelayedDeleteSongRenderers();
    players->DelayedDeleteSongRenderer(new RTSongRenderer(song, true, false, false));
}

// Fills a song the host player played before with a new copy, keeping the
// song, its track and the track's event lists; false when the song is not
// of the one shape the host player's songs have (the caller builds anew).
bool RefillMelodySong(Song* song, Instrument* builtWith, HostSongInputs& in)
{
    PhraseInstance* copy = in.copy.get();
    if (song == nullptr || copy == nullptr || builtWith != in.instrument)
        return false;
    if (!song->Lock())
        return false;
    SongFragment* root = song->TopFragment();
    SongFragment* part = root != nullptr && root->CountChildren() == 1 ? root->ChildAt(0) : nullptr;
    SongFragment* line = part != nullptr && part->CountChildren() == 1 ? part->ChildAt(0) : nullptr;
    SongFragment* chord = line != nullptr && line->CountChildren() == 1 ? line->ChildAt(0) : nullptr;
    Track* track = song->CountTracks() == 1 ? song->TrackAt(0) : nullptr;
    // A drum track rewrites what it is given: only the plain instrument
    // track is filled again.
    if (chord != nullptr && chord->CountChildren() != 0)
        chord = nullptr;
    if (chord == nullptr || track == nullptr || track->GetTrackType() != kTrackInstrument ||
        track->CountPhrases() != 1 || !track->phrases.IsOwning())
    {
        song->Unlock();
        return false;
    }
    // As the preview song is made: the tempo, the scale and one unit.
    root->tempo = in.tempo > 0.0f ? in.tempo : kPreviewTempo;
    root->signature = Signature(4, 4);
    root->scale = in.scale;
    const int unit = copy->Length() > 0 ? copy->Length() : kPreviewUnitLength;
    chord->length = unit;
    root->length = unit;
    root->position = 0;
    song->CalculateFragmentLengths(nullptr);
    // As in a new song: the structure, the lengths and the tempo map are
    // consolidated again (a kept map would play the old tempo).
    song->MakeStructureDirty();
    song->MakeTempoDirty();
    track->RemovePhrase(track->PhraseAt(0), true, false);
    // Once placed, the track owns the copy.
    const bool placed = track->AddPhrase(copy, 0);
    if (placed)
        in.copy.release();
    const bool added = placed && track->CountPhrases() == 1;
    // Nothing of the song's last playing carries over.
    track->ResetPendingEvents();
    song->Unlock();
    if (!added)
        return false;
    song->InvalidateTracks(0, kInvalidateEnd, true);
    return true;
}

// Builds (or refills the kept song) and hands it to the host player. The
// caller holds whatever keeps the player alive.
void InstallHostSong(MelodyPreviewLink& link, RTSongRenderer* player,
                     RTSongRendererHandler* players, HostSongInputs& in)
{
    if (player == nullptr)
        return;
    // Nothing is handed over while the owner is being torn down.
    if (players != nullptr && players->Locker()->IsReservedToOtherThread())
        return;
    std::lock_guard<std::mutex> handOver(link.songLock);
    if (in.serial <= link.installedSerial)
        return;
    if (in.onlyIfChanged && !in.record.empty() && in.record == link.installedRecord &&
        in.instrument == link.installedInstrument && player->GetSong() != nullptr)
    {
        link.installedSerial = in.serial;
        return;
    }
    // A later build draws from a copy of the generator as it was when the
    // inputs were taken, on this thread only: the process-wide state is left
    // to the threads that may draw from it meanwhile.
    rnd_context random = in.random;
    std::optional<ScopedThreadGenerator> own;
    if (in.later)
        own.emplace(&random);
    Song* song = nullptr;
    if (link.spare != nullptr && SpareIsFree(link, players))
    {
        Song* spare = std::exchange(link.spare, nullptr);
        if (RefillMelodySong(spare, link.spareInstrument, in))
            song = spare;
        else
            delete spare;
    }
    if (song == nullptr)
        song = BuildMelodySongFromCopy(in.copy.release(), in.tempo, &in.scale, in.instrument,
                                       nullptr, false, false, nullptr, 100);
    if (song == nullptr)
        return;
    link.installedSerial = in.serial;
    link.installedRecord = std::move(in.record);
    // The host player is never started: the tempo map is timed here at the
    // host's rate.
    song->CalculateTempoMapSamples(nullptr, AudioEngineSampleRate());

    Song* previous = nullptr;
    {
        std::lock_guard<std::mutex> noReader(link.readers);
        previous = player->GetSong();
        player->SetSong(song);
        // While the host plays, the next block starts afresh in the new song.
        player->RequestResync();
    }
    Instrument* previousInstrument = std::exchange(link.installedInstrument, in.instrument);
    if (previous == nullptr || previous == song)
        return;
    if (players == nullptr || !players->IsValidSongRenderer(player))
    {
        // No block can reach a player outside an owner.
        delete previous;
        return;
    }
    if (link.closed)
    {
        RetireHostSong(players, previous);
        return;
    }
    // Kept for the next hand-over; the one kept before (still read by a
    // block then) retires.
    const uint64_t mark = players->HostBlockMark();
    RetireHostSong(players, std::exchange(link.spare, previous));
    link.spareMark = mark;
    link.spareInstrument = previousInstrument;
}

// The latest player registered under the key (an older, stopped one may wait
// in the list for its removal). Without the owner's lock, as the playhead's
// thread asks: players the owner lets go are deleted only after its delay.
RTSongRenderer* LatestPlayerUnder(RTSongRendererHandler* players, const void* key)
{
    if (players == nullptr)
        return nullptr;
    for (int i = players->CountSongRenderers() - 1; i >= 0; --i)
    {
        RTSongRenderer* player = players->SongRendererAt(i);
        if (player != nullptr && player->cookie == key)
            return player;
    }
    return nullptr;
}

// The same under the owner's lock, for control threads.
RTSongRenderer* PreviewPlayer(RTSongRendererHandler* players, const void* key)
{
    if (players == nullptr || players->Locker()->IsReservedToOtherThread())
        return nullptr;
    AutoLock hold(players->Locker());
    return LatestPlayerUnder(players, key);
}

// Stops a playing preview player. One stopped before its first slice is
// removed outright: the owner would otherwise take its pending all-notes-off
// for the start of playback and let it play on. Either may delete it.
void StopPreviewPlayer(MelodyPreviewLink& link, RTSongRenderer* player)
{
    std::lock_guard<std::mutex> hold(link.readers);
    if (player->FirstSlicePending())
        player->StopAndRemoveImmediately();
    else
        player->Stop(false);
}

int PlayerTick(RTSongRenderer* player)
{
    if (player == nullptr)
        return 0;
    Song* song = player->GetSong();
    return song != nullptr ? song->BeatAt(player->GetLastRenderedSample()) : 0;
}

// The playhead's sources. They hold the link weakly: a source kept by the
// timeline after the context went answers 0.
std::function<int()> PlayerPositionSource(const std::shared_ptr<MelodyPreviewLink>& link)
{
    std::weak_ptr<MelodyPreviewLink> weak = link;
    return [weak]() -> int
    {
        std::shared_ptr<MelodyPreviewLink> held = weak.lock();
        if (!held)
            return 0;
        std::lock_guard<std::mutex> hold(held->readers);
        return PlayerTick(LatestPlayerUnder(held->players, held.get()));
    };
}

std::function<int()> HostPositionSource(const std::shared_ptr<MelodyPreviewLink>& link)
{
    std::weak_ptr<MelodyPreviewLink> weak = link;
    return [weak]() -> int
    {
        std::shared_ptr<MelodyPreviewLink> held = weak.lock();
        if (!held || held->players == nullptr)
            return 0;
        std::lock_guard<std::mutex> hold(held->readers);
        return PlayerTick(held->players->SongRendererAt(0));
    };
}

// Outside plug-in mode a MIDI preview is timed by the sequencer's clock in
// microseconds; the song's tempo map is then in microseconds too.
std::function<int()> ClockSource(const std::shared_ptr<MelodyPreviewLink>& link, int startTick)
{
    std::weak_ptr<MelodyPreviewLink> weak = link;
    return [weak, startTick]() -> int
    {
        std::shared_ptr<MelodyPreviewLink> held = weak.lock();
        if (!held)
            return 0;
        std::lock_guard<std::mutex> hold(held->readers);
        RTSongRenderer* player = LatestPlayerUnder(held->players, held.get());
        if (player == nullptr)
            return 0;
        RTSequencer* sequencer = held->players->Sequencer();
        const int64_t offset =
            sequencer != nullptr ? static_cast<int64_t>(sequencer->StartTime()) : 0;
        // A clock that has not started yet counts from 0 (the first event
        // scheduled starts it): the preview has not moved from its start.
        if (offset == 0)
            return startTick;
        const int64_t now = p_system_time();
        int64_t elapsed = now - (player->Origin() + offset);
        if (elapsed >= 0)
            g_previewStartTime.store(player->Origin(), std::memory_order_relaxed);
        else
            elapsed = now - offset - g_previewStartTime.load(std::memory_order_relaxed);
        Song* song = player->GetSong();
        const int64_t tick =
            static_cast<int64_t>(startTick) + (song != nullptr ? song->BeatAt(elapsed) : 0);
        return static_cast<int>(std::clamp<int64_t>(tick, INT_MIN, INT_MAX));
    };
}

std::shared_ptr<MelodyPreviewLink> MakeLink(MelodyEditorContext* context,
                                            RTSongRendererHandler* players)
{
    auto link = std::make_shared<MelodyPreviewLink>();
    link->context = context;
    link->players = players;
    return link;
}

} // namespace

void* MelodyEditorContext::PreviewButtonKey() const
{
    return m_preview.get();
}

// The melody as the host player's song is made of it.
static HostSongInputs TakeHostSongInputs(MelodyEditorContext& context, PhraseInstance* melody,
                                         PhraseDef* phrase, Instrument* instrument,
                                         MelodyPreviewLink& link)
{
    HostSongInputs in;
    in.tempo = context.tempo.load();
    in.scale = context.CurrentScale();
    in.instrument = instrument;
    // Also held while a preview's start writes the instance this copies: the
    // host's start takes its copy on its own thread, and a closing window
    // may still run that start. A later serial is a later copy.
    std::lock_guard<std::mutex> handOver(link.songLock);
    in.copy.reset(MelodyCopy(melody, phrase));
    in.serial = ++link.songSerial;
    PBuffer record;
    context.FlattenMelody(record);
    if (record.Data() != nullptr)
        in.record.assign(record.Data(), record.Data() + record.WrittenSize());
    return in;
}

void MelodyEditorContext::UpdateMelodySong(bool onlyIfChanged)
{
    if (!m_preview)
        m_preview = MakeLink(this, m_players);
    if (m_hostPlayer == nullptr)
        return;
    if (m_players != nullptr && m_players->Locker()->IsReservedToOtherThread())
        return;
    HostSongInputs in =
        TakeHostSongInputs(*this, m_melodyInstance, m_melodyPhrase,
                           GetSelectedLoadedInstrument(melodyInstrumentChoice), *m_preview);
    in.onlyIfChanged = onlyIfChanged;
    InstallHostSong(*m_preview, m_hostPlayer, m_players, in);
}

void MelodyEditorContext::UpdateMelodySongAfterDispatch()
{
    // Outside a window's dispatch (a host's setState, which holds the view
    // lock) the song is built at once as before; the link's lock comes after
    // the view lock (LockOrder.h).
    if (!p_dispatch_running())
    {
        UpdateMelodySong();
        return;
    }
    if (!m_preview)
        m_preview = MakeLink(this, m_players);
    if (m_hostPlayer == nullptr)
        return;
    if (m_players != nullptr && m_players->Locker()->IsReservedToOtherThread())
        return;
    auto in = std::make_shared<HostSongInputs>(
        TakeHostSongInputs(*this, m_melodyInstance, m_melodyPhrase,
                           GetSelectedLoadedInstrument(melodyInstrumentChoice), *m_preview));
    in->later = true;
    rnd_getseed_global(&in->random);
    std::shared_ptr<MelodyPreviewLink> link = m_preview;
    p_run_after_dispatch(
        [link, in]
        {
            // The context's destructor takes the link's lock to detach: it
            // waits for this hand-over, or this finds it gone.
            std::lock_guard<std::recursive_mutex> hold(link->lock);
            MelodyEditorContext* context = link->context;
            if (context == nullptr)
                return;
            InstallHostSong(*link, context->m_hostPlayer, context->m_players, *in);
        });
}

void MelodyEditorContext::StartPlayback()
{
    if (!m_preview)
        m_preview = MakeLink(this, m_players);
    MelodyEditorPanelPort* port = m_port;
    void* key = m_preview.get();
    if (port != nullptr)
        port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 1);

    if (m_melodyInstance != nullptr && m_melodyPhrase != nullptr)
    {
        std::lock_guard<std::mutex> handOver(m_preview->songLock);
        m_melodyInstance->def = *m_melodyPhrase;
        m_melodyInstance->def.flags |= kRegenerateForEditing;
    }
    Instrument* melodyInstrument = GetSelectedLoadedInstrument(melodyInstrumentChoice);
    Instrument* chordInstrument = GetSelectedLoadedInstrument(chordInstrumentChoice);

    if (RTSongRenderer* running = PreviewPlayer(m_players, key);
        running != nullptr && running->playing.load(std::memory_order_acquire))
    {
        // The stop callback resets the panel.
        StopPreviewPlayer(*m_preview, running);
        return;
    }

    // While the host plays, its player sounds the melody and the Preview
    // button is disabled; the shortcut does not start a second copy either.
    if (m_preview->hostPlaying.load(std::memory_order_acquire))
    {
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
        return;
    }
    if (melodyInstrument == nullptr)
    {
        if (port != nullptr && port->InWindow())
            port->AnimatedError(kNoInstrument);
        // The button does not stay pressed over a preview that never started.
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
        return;
    }
    if (m_players == nullptr || m_players->Locker()->IsReservedToOtherThread())
    {
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
        return;
    }

    Scale scale(CurrentScale());
    Song* song = BuildMelodySong(m_melodyInstance, m_melodyPhrase, tempo.load(), &scale,
                                 melodyInstrument, &chordTrack, playChords != 0,
                                 chordsInRootPosition != 0, chordInstrument, chordVelocity);
    if (song == nullptr)
    {
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
        return;
    }

    const bool timeline = port != nullptr && port->HasTimeline();
    const int position = timeline ? std::max(0, port->TimelinePosition()) : 0;
    savedTimePosition = position;

    int start = position;
    int loopStart = 0;
    int end = -1;
    if (loopRangeOn && loopRangeStart < loopRangeEnd && loopRangeEnd > 0)
    {
        start = loopStart = std::max(0, loopRangeStart);
        end = loopRangeEnd;
    }
    const bool loop = loopFlag > 0;

    // The player owns its song, so the owner frees both when it lets the
    // player go. It is started before it is registered: in plug-in mode the
    // owner renders every registered player, and a slice of a player not yet
    // started would end it at once.
    auto* player = new RTSongRenderer(song, true, true, true);
    player->SetPlayStartStopCallbacks(nullptr, melody_editor_preview_stopped, key);
    // The host player plays the same melody from the host's start: the
    // preview ends in that block, not when the start reaches this context
    // through the mailbox, a few blocks later.
    player->SetEndsWhenHostStarts(true);
    const uint32_t stopsBefore = m_preview->stops.load(std::memory_order_acquire);
    const bool midi = melodyInstrument->kind == kInstrumentMIDI;
    if (midi)
        player->StartMIDIOnlyRendering(start, loopStart, end, loop, true);
    else
        player->Start(start, loopStart, end, loop);
    m_players->AddSongRenderer(player, key);
    if (!m_players->IsValidSongRenderer(player))
    {
        // The owner refused it (full, or torn down).
        delete player;
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
        return;
    }

    // The stop callback may run on the audio thread, which must not start a
    // thread: the task that resets the panel is started now and waits for
    // the stop.
    std::shared_ptr<MelodyPreviewLink> link = m_preview;
    Async(
        [link, stopsBefore]
        {
            link->stops.wait(stopsBefore, std::memory_order_acquire);
            std::lock_guard<std::recursive_mutex> hold(link->lock);
            MelodyEditorContext* context = link->context;
            if (context == nullptr)
                return;
            std::lock_guard<std::mutex> posting(context->m_portLock);
            if (context->m_port == nullptr)
                return;
            // The controls belong to the window's thread, as for the host's
            // start and stop.
            std::weak_ptr<MelodyPreviewLink> weak = link;
            context->m_port->PostToWindow(
                [weak]
                {
                    std::shared_ptr<MelodyPreviewLink> posted = weak.lock();
                    if (!posted)
                        return;
                    std::lock_guard<std::recursive_mutex> again(posted->lock);
                    MelodyEditorContext* owner = posted->context;
                    if (owner == nullptr)
                        return;
                    PanelLock panel(owner);
                    if (panel.Refused())
                        return; // the window is going
                    owner->PreviewStopped();
                });
        },
        kStopTaskLevel);

    if (timeline)
    {
        const bool playerClock = !midi || vst_mode.load();
        port->SetTimelineTimeSource(playerClock ? PlayerPositionSource(m_preview)
                                                : ClockSource(m_preview, position));
        port->EnableRealtimeTimeline(true, position, -1);
    }
}

void MelodyEditorContext::StopPlayback()
{
    RTSongRenderer* running = m_preview ? PreviewPlayer(m_players, m_preview.get()) : nullptr;
    if (running != nullptr && running->playing.load(std::memory_order_acquire))
        StopPreviewPlayer(*m_preview, running);
    if (m_port != nullptr)
        m_port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
}

void melody_editor_preview_stopped(void* previewButton)
{
    auto* link = static_cast<MelodyPreviewLink*>(previewButton);
    if (link == nullptr)
        return;
    link->stops.fetch_add(1, std::memory_order_acq_rel);
    link->stops.notify_all();
}

void MelodyEditorContext::PreviewStopped()
{
    MelodyEditorPanelPort* port = m_port;
    if (port == nullptr)
        return;
    // A preview stopped by the host's start leaves the playhead to the host.
    if (port->HasTimeline() && !m_preview->hostPlaying.load(std::memory_order_acquire))
    {
        port->EnableRealtimeTimeline(false, 0, -1);
        port->SetTimelineTimeSource({});
        port->SetTimelinePosition(savedTimePosition);
    }
    port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
}

void MelodyEditorContext::SetPanelPort(MelodyEditorPanelPort* port)
{
    std::lock_guard<std::mutex> hold(m_portLock);
    m_port = port;
}

void MelodyEditorContext::ExternalHostPlayback(bool playing)
{
    if (!m_preview)
        m_preview = MakeLink(this, m_players);
    m_preview->hostPlaying.store(playing, std::memory_order_release);
    if (playing)
    {
        RTSongRenderer* running = PreviewPlayer(m_players, m_preview.get());
        if (running != nullptr && running->playing.load(std::memory_order_acquire))
            StopPreviewPlayer(*m_preview, running);
    }
    // This runs on the host's event thread: the window may drop the port
    // meanwhile. The link's lock first, as in the preview's stop task.
    std::lock_guard<std::recursive_mutex> linked(m_preview->lock);
    std::lock_guard<std::mutex> posting(m_portLock);
    if (m_port == nullptr)
        return;

    // The controls belong to the window's thread.
    std::weak_ptr<MelodyPreviewLink> weak = m_preview;
    m_port->PostToWindow(
        [weak, playing]
        {
            std::shared_ptr<MelodyPreviewLink> link = weak.lock();
            if (!link)
                return;
            std::lock_guard<std::recursive_mutex> hold(link->lock);
            MelodyEditorContext* context = link->context;
            if (context == nullptr || context->m_port == nullptr)
                return;
            MelodyEditorPanelPort* port = context->m_port;
            // The port's work holds the view lock of the window the tree is
            // in; the panel lock takes it again.
            PanelLock panel(context);
            if (panel.Refused())
                return; // the window is going
            const bool timeline = port->HasTimeline();
            if (playing)
            {
                port->SetButtonState(MelodyEditorPanelPort::kPreviewButton, 0);
                port->SetButtonEnabled(MelodyEditorPanelPort::kPreviewButton, false);
                if (timeline)
                {
                    port->SetTimelineTimeSource(HostPositionSource(link));
                    port->EnableRealtimeTimeline(true, port->TimelinePosition(), -1);
                }
            }
            else
            {
                port->SetButtonEnabled(MelodyEditorPanelPort::kPreviewButton, true);
                if (timeline)
                {
                    port->EnableRealtimeTimeline(false, 0, -1);
                    port->SetTimelineTimeSource({});
                    port->SetTimelinePosition(context->savedTimePosition);
                }
            }
        });
}

void MelodyEditorContext::ReleasePlayback()
{
    if (!m_preview)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(m_preview->lock);
        m_preview->context = nullptr;
    }
    // Waiting stop tasks wake, find no context and end.
    m_preview->stops.fetch_add(1, std::memory_order_acq_rel);
    m_preview->stops.notify_all();

    // The kept song of the host player goes as a retired one does.
    {
        std::lock_guard<std::mutex> handOver(m_preview->songLock);
        m_preview->closed = true;
        Song* spare = std::exchange(m_preview->spare, nullptr);
        if (m_players != nullptr && !m_players->Locker()->IsReservedToOtherThread())
            RetireHostSong(m_players, spare);
        else
            delete spare;
    }

    // No block walks the players while the owner's lock is held, so no stop
    // callback can reach the link after this.
    if (m_players == nullptr || m_players->Locker()->IsReservedToOtherThread())
        return;
    std::lock_guard<std::mutex> noReader(m_preview->readers);
    AutoLock hold(m_players->Locker());
    for (int i = m_players->CountSongRenderers() - 1; i >= 0; --i)
    {
        RTSongRenderer* player = m_players->SongRendererAt(i);
        if (player == nullptr || player->cookie != m_preview.get())
            continue;
        player->StopWithoutCallback();
        m_players->RemoveSongRenderer(player);
        m_players->DelayedDeleteSongRenderer(player);
    }
}
