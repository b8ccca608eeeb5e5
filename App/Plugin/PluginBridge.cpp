/*
 * Maps each host block onto song samples, and moves the melody state in and out of a buffer. The
 * render function settles tempo, signature and sample rate, feeds in the queued host MIDI, finds
 * the song position and then has the owner render into the same events array. The position rests
 * on an anchor pair kept in the owner: host_anchor_sample and song_anchor_sample name the same
 * moment, so the song position is p minus the first plus the second. A stop clears the pair; a
 * start, a jump, a tempo change or a loop wrap sets it again.
 */
#include "PluginBridge.h"

#include "AudioEngine.h"
#include "CantivoPlugin.h"
#include "EditorMailbox.h"
#include "MIDIInput.h"
#include "PBuffer.h"
#include "PLocker.h"
#include "PluginEditor.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Host and song positions are kept well inside int64 so that the anchor
// arithmetic below (sums of three of them) can never wrap, whatever a host
// reports.
constexpr int64_t kPositionLimit = int64_t{1} << 60;

int64_t ClampPosition(int64_t value)
{
    return value > kPositionLimit ? kPositionLimit
                                  : (value < -kPositionLimit ? -kPositionLimit : value);
}

// value + 0.4 rounded down, not-a-number as 0. Rounding down rather than
// toward zero keeps a whole pre-roll position (-256) where it is.
int64_t RoundHostSample(double value)
{
    // 99.7 becomes 100 and 99.5 becomes 99. For -256 the sum is -255.6, which floor takes back to
    // -256 where a plain cast would give -255.
    const double v = std::floor(value + 0.4);
    if (std::isnan(v))
        return 0;
    // The limits are tested before the cast because converting a double that does not fit the
    // integer type is undefined.
    if (v >= static_cast<double>(kPositionLimit))
        return kPositionLimit;
    if (v <= -static_cast<double>(kPositionLimit))
        return -kPositionLimit;
    return static_cast<int64_t>(v);
}

constexpr double kMaxFloat = std::numeric_limits<float>::max();

int32_t RoundRate(double value)
{
    const double v = value + 0.4;
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t SongSampleAt(Song* song, double ppq)
{
    return ClampPosition(song->SampleAt(ppq));
}

// A position a hair before a quarter note is taken as that quarter note.
void Snap(double* ppq)
{
    // 3.99996 gives 4.00001, whose fraction is below 0.0001, so it becomes 4. The window also
    // reaches just past the quarter note: 4.00004 becomes 4 as well.
    if ((*ppq + 0.00005) - std::floor(*ppq + 0.00005) < 0.0001)
        *ppq = std::floor(*ppq + 0.0001);
}

void RealWait(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<PluginBridgeWaitFunc> g_wait{nullptr};

void Wait(int milliseconds)
{
    // Loaded once, so that a change from another thread cannot come between the null test and the
    // call.
    PluginBridgeWaitFunc wait = g_wait.load(std::memory_order_acquire);
    (wait != nullptr ? wait : RealWait)(milliseconds);
}

constexpr int kChunkWaits = 10;
constexpr int kChunkWaitMilliseconds = 500;
} // namespace

PluginBridgeWaitFunc SetPluginBridgeWait(PluginBridgeWaitFunc wait)
{
    // The result may be null, meaning the real sleep was in use; passing it back in restores that
    // state.
    return g_wait.exchange(wait, std::memory_order_acq_rel);
}

void vst_bridge_render_midi_cantivo(PluginEditor* editor, RTSongRendererHandler* owner,
                                    TAVstTimeInfo* info, int frames, int queued,
                                    TAVstMidiEvent* events, int* outCount)
{
    if (editor == nullptr || owner == nullptr || info == nullptr || events == nullptr ||
        outCount == nullptr || frames < 0 || frames > RTSongRendererHandler::kMaxFrames)
        return;
    RTAudioEngine* engine = editor->AudioEngineFront();
    if (engine == nullptr)
        return;
    // A song swapped out of player 0 is reused once no block reads it.
    struct BlockBracket
    {
        RTSongRendererHandler* owner;
        // The destructor ends the bracket on every later return, including the early one in the
        // pre-roll.
        explicit BlockBracket(RTSongRendererHandler* o) : owner(o) { owner->BeginHostBlock(); }
        ~BlockBracket() { owner->EndHostBlock(); }
    } bracket(owner);
    if (*outCount < 0 || *outCount > kTAVstMidiEventCapacity)
        *outCount = 0;

    int64_t p = RoundHostSample(info->samplePos);
    int n = frames;
    int d = 0;
    // With p = 3 and 512 frames, n becomes 515 and p becomes 0, so p + n is still the host sample
    // where the next block starts.
    if (p >= 1 && p <= 4)
    {
        // The host started a hair after 0: render from 0 with the frames
        // it skipped added (their deltas reach past the block by p).
        n += static_cast<int>(p);
        info->ppqPos = 0.0;
        p = 0;
    }

    // Zero or less means no tempo has been set yet. The host's tempo is taken if it lies above 0
    // and up to 400, otherwise 120.
    if (global_vst_tempo.load() <= 0.0f)
    {
        const double tempo = info->tempo;
        global_vst_tempo.store(tempo > 0.0 && tempo <= 400.0 ? static_cast<float>(tempo) : 120.0f);
    }

    if (info->timeSigNumerator != global_vst_signature.load())
    {
        int32_t numerator = info->timeSigNumerator;
        if (numerator < 1 || numerator > 24)
            numerator = 4;
        const int32_t denominator = info->timeSigDenominator;
        global_vst_signature.store(numerator);
        global_vst_signature_denominator.store(
            denominator >= 0 && denominator <= 255 ? static_cast<uint8_t>(denominator) : 0);
        EditorMailSignatureChanged(editor, numerator, denominator);
    }

    // 47999.7 is taken as 48000, so a tiny deviation in the host's value does not count as a new
    // rate.
    const int32_t rate = RoundRate(info->sampleRate);
    if (rate != engine->sampleRate.load(std::memory_order_relaxed))
    {
        engine->sampleRate.store(rate, std::memory_order_relaxed);
        EditorMailSampleRateChanged(editor, rate);
    }

    const int inQueue =
        queued < 0 ? 0 : (queued > kTAVstMidiEventCapacity ? kTAVstMidiEventCapacity : queued);
    // This has to finish before anything is rendered, because the players write their output over
    // the same array.
    for (int i = 0; i < inQueue; ++i)
    {
        const TAVstMidiEvent& e = events[i];
        if (e.midiData[0] >= 0xF0)
            continue;
        // Status goes in the low byte, then the two data bytes: 0x90, 60, 100 is packed as
        // 0x643C90.
        ProcessMIDIShortMessage(e.midiData[0] | (e.midiData[1] << 8) | (e.midiData[2] << 16), -1,
                                nullptr);
    }

    const bool running = (info->flags & kVstTransportPlaying) != 0;
    if (!running)
    {
        // A negative host anchor means "not anchored", so the first playing block after a stop
        // takes a new anchor from the host's position.
        owner->song_anchor_sample = 0;
        owner->host_anchor_sample = -1;
        owner->song_sample_position = 0;
    }
    else if (RTSongRenderer* player = owner->SongRendererAt(0);
             player != nullptr && player->GetSong() != nullptr)
    {
        Song* song = player->GetSong();
        if (owner->host_anchor_sample < 0 && p < 0)
        {
            // Host pre-roll: nothing before song position 0.
            if (p + n <= 0)
            {
                // The last values are saved here too, because this return skips the common save at
                // the end.
                owner->last_host_sample = p;
                owner->last_ppq = info->ppqPos;
                owner->last_flags = info->flags;
                return;
            }
            // With p = -256 and 512 frames, the first 256 frames stay empty: d is 256, n is 256,
            // and song sample 0 falls on host sample 0. Both casts fit, since p + n > 0 keeps -p
            // below n.
            d = static_cast<int>(-p);
            n += static_cast<int>(p);
            owner->song_anchor_sample = 0;
            owner->host_anchor_sample = 0;
            owner->song_sample_position = 0;
        }
        else if (owner->host_anchor_sample < 0)
        {
            Snap(&info->ppqPos);
            owner->song_anchor_sample = SongSampleAt(song, info->ppqPos);
            owner->host_anchor_sample = p;
            owner->song_sample_position = owner->song_anchor_sample;
        }
        else if (p < owner->last_host_sample)
        {
            owner->host_anchor_sample = p;
            Snap(&info->ppqPos);
            owner->song_anchor_sample = SongSampleAt(song, info->ppqPos);
            owner->song_sample_position = owner->song_anchor_sample;
        }
        else if (global_use_host_tempo.load() &&
                 std::fabs(static_cast<double>(global_vst_tempo.load()) - info->tempo) > 0.001)
        {
            const float previous = global_vst_tempo.load();
            // The new tempo is stored before TempoChanged runs and put back below if no rebuild
            // was reported. Limiting it to the float range keeps the cast defined.
            global_vst_tempo.store(
                static_cast<float>(std::fmin(std::fmax(info->tempo, -kMaxFloat), kMaxFloat)));
            // The block never waits for the song and never allocates: the map
            // is rebuilt in place, or not at all. Then the old tempo stays,
            // so that map and anchor agree, and the next block tries again.
            PLocker* lock = song->Locker();
            bool regenerated = false;
            // A lock this thread already holds is taken once more, so that the Unlock below has
            // its match; otherwise only try_lock is used, which returns at once when another
            // thread has it.
            if (!song->IsReservedToOtherThread() &&
                (lock->IsHeldByCurrentThread() ? (lock->lock(), true) : lock->try_lock()))
            {
                song->TempoChanged(false, &regenerated);
                song->Unlock();
            }
            if (!regenerated)
                global_vst_tempo.store(previous);
            owner->SetTempoChanged(true);
            // Samples per quarter note may have changed, so the position is looked up from ppqPos
            // rather than carried on from the old anchor.
            owner->song_anchor_sample = SongSampleAt(song, info->ppqPos);
            owner->song_sample_position = owner->song_anchor_sample;
            owner->host_anchor_sample = p;
        }
        else
        {
            // With host anchor 1000 and song anchor 5000, a block at host sample 1512 plays from
            // song sample 5512.
            owner->song_sample_position =
                ClampPosition(p - owner->host_anchor_sample + owner->song_anchor_sample);
            if ((info->flags & kVstTransportCycleActive) != 0 &&
                info->cycleEndPos > info->cycleStartPos)
            {
                if (info->ppqPos >= info->cycleEndPos)
                {
                    // The host wrapped: the anchor is this block's host
                    // sample at the loop start.
                    const double start = std::fmax(0.0, info->cycleStartPos);
                    // In a loop from 4 to 8, a block reported at 8.0 plays from 4.0. A negative
                    // loop start is taken as 0.
                    owner->song_anchor_sample = SongSampleAt(song, start);
                    info->ppqPos = start;
                    owner->host_anchor_sample = p;
                    owner->song_sample_position = owner->song_anchor_sample;
                }
                else
                {
                    const int64_t end = SongSampleAt(song, info->cycleEndPos);
                    const int64_t position = owner->song_sample_position;
                    // Both comparisons are strict: a loop end exactly on the block's end needs no
                    // split, as the next block starts there.
                    if (position < end && end < position + n)
                    {
                        // The loop end falls inside the block: render up to
                        // it, then go on from the loop start.
                        const int k = static_cast<int>(end - position);
                        // For position 1000, end 1100 and n = 256, this call renders 100 frames at
                        // offset 0. The render at the end of the function adds the other 156 at
                        // offset 100, after the records already counted in outCount.
                        owner->RenderAllRenderersMIDI(true, position, 0, k, outCount, events,
                                                      kTAVstMidiEventCapacity);
                        const double start = std::fmax(0.0, info->cycleStartPos);
                        owner->song_sample_position = SongSampleAt(song, start);
                        // Uses n before it is reduced, so the anchor is the host sample of the
                        // next block. The song anchor below uses the reduced n, the part already
                        // played after the loop start; the two lines cannot trade places with the
                        // subtraction.
                        owner->host_anchor_sample = p + n;
                        n -= k;
                        owner->song_anchor_sample = owner->song_sample_position + n;
                        info->ppqPos = start;
                        d = k;
                    }
                }
            }
            else if (info->ppqPos < owner->last_ppq || info->ppqPos > owner->last_ppq + 1.0)
            {
                owner->song_anchor_sample = SongSampleAt(song, info->ppqPos);
                owner->song_sample_position = owner->song_anchor_sample;
                owner->host_anchor_sample = p;
            }
        }
    }

    // These are the adjusted values, so the next block is compared with what was actually played,
    // for example the loop start after a wrap.
    owner->last_host_sample = p;
    owner->last_ppq = info->ppqPos;
    owner->last_flags = info->flags;
    // Also called while the transport is stopped, with running false and position 0.
    owner->RenderAllRenderersMIDI(running, owner->song_sample_position, d, n, outCount, events,
                                  kTAVstMidiEventCapacity);
}

void vst_bridge_set_chunk(PluginEditor* editor, const void* data, int length)
{
    if (length < 2 || data == nullptr || editor == nullptr)
        return;
    PBuffer buffer(data, length);
    if (!editor->HasMelodyEditorContext())
        return;
    const bool locked = editor->LockViewHierarchy();
    if (editor->UnflattenMelody(&buffer) != 0)
        editor->ShowMelodyError("Melody could not be loaded.");
    // Runs after a failed load as well, once the error has been shown.
    editor->UpdateUIForNewMelody(true, true);
    if (locked)
        editor->UnlockViewHierarchy();
}

bool vst_bridge_get_chunk_new(PluginEditor* editor, PBuffer* buffer)
{
    if (editor == nullptr)
    {
        // A null editor goes through all the waits too, so the caller gets false only after about
        // five seconds with the real sleep.
        for (int i = 0; i < kChunkWaits; ++i)
            Wait(kChunkWaitMilliseconds);
        return false;
    }
    for (int i = 0; i < kChunkWaits && !editor->HasStarted(); ++i)
        Wait(kChunkWaitMilliseconds);
    // The loop ends either because the editor started or because the waits ran out, so the state
    // is asked for again.
    if (!editor->HasStarted() || buffer == nullptr)
        return false;
    // The buffer is rewound before the context check, so its cursor has moved even when false is
    // returned below.
    buffer->SetCursor(0);
    if (!editor->HasMelodyEditorContext())
        return false;
    editor->FlattenMelody(buffer);
    return true;
}
