/*
 * Keeps the note-ons and note-offs that reach the host in pairs. One array, indexed by channel *
 * 128 + key, holds when each note is due to end, on a clock that counts frames across blocks; a
 * count of sounding notes and the earliest due time are kept beside it. Process walks a block's
 * records and has EndDue send what falls due between them. A note's state changes only once the
 * send callback accepts the message, so a note whose note-off is refused still counts as sounding.
 */
#include "NotePairing.h"

#include "RTSongRendererHandler.h"

#include <algorithm>

namespace
{
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;
} // namespace

NotePairing::NotePairing()
{
    // Silent is -1, so an array left at zero would read as 2048 sounding notes.
    std::fill(std::begin(m_due), std::end(m_due), kSilent);
}

bool NotePairing::IsSounding(int channel, int key) const
{
    if (channel < 0 || channel >= kChannels || key < 0 || key >= kKeys)
        return false;
    return m_due[channel * kKeys + key] != kSilent;
}

void NotePairing::Start(int index, int64_t due)
{
    if (m_due[index] == kSilent)
        ++m_sounding;
    m_due[index] = due;
    // The minimum can only move earlier here; RecomputeNextDue moves it later once notes have
    // ended.
    m_nextDue = std::min(m_nextDue, due);
}

// Index 316 is channel 2, key 60, and goes out as 0x82, 60, 0. m_nextDue is left alone, so callers
// that end many notes rescan once.
bool NotePairing::EndNote(int index, int32_t offset, SendFunc send, void* user)
{
    const auto status = static_cast<uint8_t>(kNoteOff | (index / kKeys));
    if (!send(user, offset, status, static_cast<uint8_t>(index % kKeys), 0))
        return false;
    m_due[index] = kSilent;
    --m_sounding;
    return true;
}

void NotePairing::RecomputeNextDue()
{
    m_nextDue = kUntilNoteOff;
    if (m_sounding == 0)
        return;
    for (int64_t due : m_due)
        if (due != kSilent)
            m_nextDue = std::min(m_nextDue, due);
}

int NotePairing::EndDue(int64_t until, SendFunc send, void* user)
{
    int sent = 0;
    // Earliest first, so that the block's messages stay in time order.
    while (m_nextDue <= until)
    {
        const int64_t due = m_nextDue;
        int index = -1;
        // Notes sharing a due time go out one per pass, lowest index first.
        for (int i = 0; i < kChannels * kKeys && index < 0; ++i)
            if (m_due[i] == due)
                index = i;
        if (index < 0)
        {
            // A retriggered note ends before its time and can leave m_nextDue pointing at nothing;
            // without the rescan this loop would never finish.
            RecomputeNextDue();
            continue;
        }
        // A note-off held over from an earlier block has a due time before m_clock and goes out at
        // offset 0.
        const int32_t offset = static_cast<int32_t>(std::max<int64_t>(0, due - m_clock));
        if (!EndNote(index, offset, send, user))
        {
            // The host's list is full: the rest is owed to the next block.
            return sent;
        }
        ++sent;
        RecomputeNextDue();
    }
    return sent;
}

int NotePairing::Process(const TAVstMidiEvent* events, int count, int frames, bool endAll,
                         bool silent, SendFunc send, void* user)
{
    if (send == nullptr)
        return 0;
    frames = std::max(frames, 0);
    // Stays 0 for an empty block, since clamp needs its upper bound not below its lower one.
    const int last = std::max(frames - 1, 0);
    int sent = 0;
    if (endAll)
    {
        for (int i = 0; i < kChannels * kKeys && m_sounding > 0; ++i)
            if (m_due[i] != kSilent && EndNote(i, 0, send, user))
                ++sent;
        RecomputeNextDue();
    }
    for (int e = 0; events != nullptr && !silent && e < count; ++e)
    {
        const TAVstMidiEvent& event = events[e];
        const uint8_t status = event.midiData[0];
        if (status == 0)
            continue;
        const int32_t offset = std::clamp(event.deltaFrames, 0, last);
        // A note's own note-off at its due time goes out as it is (with
        // its velocity); only notes due before this record are ended here.
        sent += EndDue(m_clock + offset - 1, send, user);
        const uint8_t kind = status & 0xF0;
        const int channel = status & 0x0F;
        const uint8_t key = event.midiData[1] & 0x7F;
        const int index = channel * kKeys + key;
        if (kind == kNoteOn && event.midiData[2] != 0)
        {
            // A second note-on of a sounding key ends the first note.
            if (m_due[index] != kSilent)
            {
                if (!EndNote(index, offset, send, user))
                    continue;
                ++sent;
            }
            if (!send(user, offset, status, event.midiData[1], event.midiData[2]))
                continue;
            ++sent;
            const int64_t length = event.noteLength;
            // With the clock at 1000, offset 10 and length 480, the note is due at 1490; in a
            // block of 512 frames it ends at offset 490.
            Start(index, length > 0 ? m_clock + offset + length : kUntilNoteOff);
            continue;
        }
        // A note-on that gets here has velocity 0, which MIDI treats as a note-off.
        if (kind == kNoteOff || kind == kNoteOn)
        {
            // Only a note-off that ends a note of ours reaches the host.
            if (m_due[index] == kSilent)
                continue;
            if (send(user, offset, status, event.midiData[1], event.midiData[2]))
            {
                ++sent;
                m_due[index] = kSilent;
                --m_sounding;
                RecomputeNextDue();
            }
            continue;
        }
        if (kind == kControlChange && (event.midiData[1] == kAllNotesOff ||
                                       event.midiData[1] == kAllSoundOff))
        {
            // Hosts that follow notes need each one ended by its own note-off.
            for (int k = 0; k < kKeys && m_sounding > 0; ++k)
                if (m_due[channel * kKeys + k] != kSilent &&
                    EndNote(channel * kKeys + k, offset, send, user))
                    ++sent;
            RecomputeNextDue();
        }
        if (send(user, offset, status, event.midiData[1], event.midiData[2]))
            ++sent;
    }
    // A note due exactly at m_clock + frames belongs to the next block, at its offset 0.
    if (frames > 0)
        sent += EndDue(m_clock + last, send, user);
    m_clock += frames;
    return sent;
}
