#pragma once
// NotePairing: the last stage before the host. It keeps, per channel and
// key, whether a note the plug-in sent is sounding and when its own length
// ends it, so that what reaches the host is paired whatever the players did:
// a note-off for a key that is not sounding is dropped, a note-on for a key
// already sounding first ends the old note, a note whose note-off has not
// come by the end of its length is ended there, and the caller can end
// every sounding note at once (transport start or stop, bypass).
//
// Audio thread: fixed-size, no allocation, no lock.
#include <cstdint>

struct TAVstMidiEvent;

class NotePairing
{
public:
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;

    // Receives one message for the host; false when the host's list is full
    // (a note-on is then not counted, a note-off leaves its note sounding).
    using SendFunc = bool (*)(void* user, int32_t offset, uint8_t status, uint8_t data1,
                              uint8_t data2);

    NotePairing();

    // One block of frames: first, when endAll, every sounding note ends at
    // offset 0; then the records in their order (offsets taken into
    // [0, frames - 1], empty slots skipped), with the owed note-offs put in
    // where their time comes; then the note-offs owed before the block's
    // end. silent passes none of the records (a bypassed plug-in), only the
    // note-offs owed. Returns the messages sent.
    int Process(const TAVstMidiEvent* events, int count, int frames, bool endAll, bool silent,
                SendFunc send, void* user);

    int SoundingCount() const { return m_sounding; }
    bool IsSounding(int channel, int key) const;
    // Frames of all blocks so far.
    int64_t Clock() const { return m_clock; }

private:
    static constexpr int64_t kSilent = -1;
    // Sounds until its note-off comes (a note-on without a length).
    static constexpr int64_t kUntilNoteOff = INT64_MAX;

    // Sends note-offs at their due time for the notes due at or before
    // `until` (block clock); returns the messages sent.
    int EndDue(int64_t until, SendFunc send, void* user);
    bool EndNote(int index, int32_t offset, SendFunc send, void* user);
    void Start(int index, int64_t due);
    void RecomputeNextDue();

    int64_t m_due[kChannels * kKeys];
    int64_t m_clock = 0;
    int64_t m_nextDue = kUntilNoteOff;
    int m_sounding = 0;
};
