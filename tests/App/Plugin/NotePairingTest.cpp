#include "NotePairing.h"

#include "RTSongRendererHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Sent
{
    int64_t time; // block start + offset
    int32_t offset;
    uint8_t status, data1, data2;
};

// The host's side: what it received, with room for `room` messages a block.
struct Host
{
    std::vector<Sent> sent;
    int64_t blockStart = 0;
    int room = 1 << 20;
    int inBlock = 0;

    static bool Take(void* user, int32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
    {
        auto* host = static_cast<Host*>(user);
        if (host->inBlock >= host->room)
            return false;
        ++host->inBlock;
        host->sent.push_back({host->blockStart + offset, offset, status, data1, data2});
        return true;
    }
};

TAVstMidiEvent Record(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2,
                      int32_t length = 0)
{
    TAVstMidiEvent e{};
    e.type = 1;
    e.byteSize = 32;
    e.deltaFrames = delta;
    e.noteLength = length;
    e.midiData[0] = status;
    e.midiData[1] = data1;
    e.midiData[2] = data2;
    return e;
}

int Pass(NotePairing& pairing, Host& host, std::vector<TAVstMidiEvent> events, int frames,
        bool endAll = false, bool silent = false)
{
    host.inBlock = 0;
    const int n = pairing.Process(events.data(), static_cast<int>(events.size()), frames, endAll,
                                  silent, &Host::Take, &host);
    host.blockStart += frames;
    return n;
}

std::string Show(const std::vector<Sent>& sent)
{
    std::string out;
    char line[64];
    for (const Sent& s : sent)
    {
        std::snprintf(line, sizeof(line), "%lld:%02X %d %d; ", static_cast<long long>(s.time),
                      s.status, s.data1, s.data2);
        out += line;
    }
    return out;
}

// Fails on a note-off that ends no sounding note, a note-on of a sounding
// key, and messages out of time order; returns the keys still sounding.
int CheckPaired(const std::vector<Sent>& sent)
{
    std::array<bool, 16 * 128> sounding{};
    int64_t last = -1;
    int count = 0;
    for (const Sent& s : sent)
    {
        EXPECT_GE(s.time, last) << Show(sent);
        last = s.time;
        const int kind = s.status & 0xF0;
        const int index = (s.status & 0x0F) * 128 + s.data1;
        if (kind == 0x90 && s.data2 != 0)
        {
            EXPECT_FALSE(sounding[index]) << "second note-on at " << s.time << ": " << Show(sent);
            sounding[index] = true;
            ++count;
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            EXPECT_TRUE(sounding[index]) << "unpaired note-off at " << s.time << ": " << Show(sent);
            if (sounding[index])
                --count;
            sounding[index] = false;
        }
    }
    return count;
}
} // namespace

// A note-off reaches the host only for a note we sent; a velocity-0
// note-on counts as a note-off.
TEST(NotePairing, NoteOffsOnlyForOurNotes)
{
    NotePairing pairing;
    Host host;
    Pass(pairing, host,
        {Record(0, 0x80, 60, 0), Record(3, 0x90, 62, 90, 0), Record(5, 0x81, 62, 0),
         Record(8, 0x80, 62, 0), Record(9, 0x90, 62, 0), Record(10, 0xB0, 7, 100)},
        128);
    EXPECT_EQ(Show(host.sent), "3:90 62 90; 8:80 62 0; 10:B0 7 100; ");
    EXPECT_EQ(pairing.SoundingCount(), 0);
}

// A note whose note-off never comes ends at its own length, wherever that
// falls: inside a block, exactly on the next block's first frame, or
// blocks later; with any block size.
TEST(NotePairing, MissingNoteOffEndsAtTheNotesLength)
{
    struct Case
    {
        int frames;
        int32_t onset;
        int32_t length;
    } cases[] = {{128, 10, 50}, {128, 10, 118}, {128, 0, 128}, {128, 127, 1},
                 {1, 0, 5},     {7, 3, 4},      {1024, 1000, 24}, {64, 5, 1000}};
    for (const Case& c : cases)
    {
        NotePairing pairing;
        Host host;
        Pass(pairing, host, {Record(c.onset, 0x92, 69, 100, c.length)}, c.frames);
        for (int b = 0; b < 2000 / c.frames + 2; ++b)
            Pass(pairing, host, {}, c.frames);
        ASSERT_EQ(host.sent.size(), 2u) << c.frames << " " << c.onset << " " << c.length;
        EXPECT_EQ(host.sent[1].status, 0x82);
        EXPECT_EQ(host.sent[1].time, c.onset + c.length) << c.frames << " " << Show(host.sent);
        EXPECT_EQ(pairing.SoundingCount(), 0);
    }
}

// The note's own note-off at its end, in the same block or the next one,
// is sent once; one coming after the length has ended it is dropped.
TEST(NotePairing, OwnNoteOffAtTheEndIsSentOnce)
{
    NotePairing pairing;
    Host host;
    Pass(pairing, host, {Record(100, 0x90, 60, 100, 28), Record(120, 0x90, 64, 100, 20)}, 128);
    // 60 is due at 128 (the next block's frame 0) and its note-off comes
    // there; 64's note-off comes late.
    Pass(pairing, host, {Record(0, 0x80, 60, 0), Record(30, 0x80, 64, 0)}, 128);
    EXPECT_EQ(Show(host.sent), "100:90 60 100; 120:90 64 100; 128:80 60 0; 140:80 64 0; ");
}

// A second note-on of a sounding key ends the first note there.
TEST(NotePairing, SecondNoteOnEndsTheFirst)
{
    NotePairing pairing;
    Host host;
    Pass(pairing, host,
        {Record(0, 0x90, 60, 100, 0), Record(40, 0x90, 60, 90, 0), Record(80, 0x80, 60, 0),
         Record(90, 0x80, 60, 0)},
        128);
    EXPECT_EQ(Show(host.sent), "0:90 60 100; 40:80 60 0; 40:90 60 90; 80:80 60 0; ");
}

// Start, stop and bypass end every sounding note at the block's start, and
// their own note-offs later are dropped; a bypassed block passes nothing.
// All-notes-off ends each note of its channel with a note-off of its own.
TEST(NotePairing, EndAllSilentAndAllNotesOff)
{
    NotePairing pairing;
    Host host;
    Pass(pairing, host,
        {Record(0, 0x90, 60, 100, 0), Record(0, 0x91, 60, 100, 0), Record(1, 0x91, 61, 100, 0)},
        128);
    Pass(pairing, host, {Record(5, 0xB1, 123, 0), Record(6, 0x91, 61, 0)}, 128);
    EXPECT_EQ(Show(host.sent),
              "0:90 60 100; 0:91 60 100; 1:91 61 100; 133:81 60 0; 133:81 61 0; 133:B1 123 0; ");
    host.sent.clear();
    Pass(pairing, host, {Record(3, 0x80, 60, 0), Record(4, 0x90, 62, 100, 0)}, 128, true, true);
    EXPECT_EQ(Show(host.sent), "256:80 60 0; ");
    Pass(pairing, host, {Record(3, 0x90, 62, 100, 10)}, 128, false, false);
    Pass(pairing, host, {}, 128, true, false);
    EXPECT_EQ(Show(host.sent), "256:80 60 0; 387:90 62 100; 397:80 62 0; ");
    EXPECT_EQ(pairing.SoundingCount(), 0);
}

// A full host list: a note-on it refused is not counted (its note-off is
// dropped); a refused note-off leaves the note sounding, and it is owed
// at the next block's start.
TEST(NotePairing, FullHostListKeepsThePairing)
{
    NotePairing pairing;
    Host host;
    host.room = 1;
    Pass(pairing, host, {Record(0, 0x90, 60, 100, 0), Record(1, 0x90, 61, 100, 5)}, 128);
    Pass(pairing, host, {Record(0, 0x80, 61, 0)}, 128);
    EXPECT_EQ(Show(host.sent), "0:90 60 100; ");
    host.room = 1;
    Pass(pairing, host, {Record(0, 0x90, 62, 100, 10), Record(2, 0x80, 60, 0)}, 128);
    EXPECT_TRUE(pairing.IsSounding(0, 60));
    Pass(pairing, host, {}, 128);
    EXPECT_EQ(Show(host.sent), "0:90 60 100; 256:90 62 100; 384:80 62 0; ");
    host.room = 4;
    Pass(pairing, host, {}, 128, true);
    EXPECT_EQ(pairing.SoundingCount(), 0);
    EXPECT_EQ(CheckPaired(host.sent), 0);
}

// Random streams with stray and missing note-offs, doubled note-ons and
// all-notes-off, through random block sizes: the host always gets paired
// MIDI in time order, and no note outlives its length.
TEST(NotePairing, RandomStreamsStayPaired)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        std::mt19937 random(seed);
        NotePairing pairing;
        Host host;
        std::vector<int64_t> endOf(16 * 128, -1);
        for (int block = 0; block < 400; ++block)
        {
            const int frames = 1 + static_cast<int>(random() % 300);
            std::vector<TAVstMidiEvent> events;
            int32_t offset = 0;
            const int count = static_cast<int>(random() % 6);
            for (int i = 0; i < count; ++i)
            {
                offset += static_cast<int32_t>(random() % (frames / 3 + 1));
                const uint8_t channel = random() % 3;
                const uint8_t key = 60 + random() % 5;
                switch (random() % 5)
                {
                case 0:
                case 1:
                {
                    const int32_t length = static_cast<int32_t>(random() % 700);
                    events.push_back(Record(offset, 0x90 | channel, key, 100, length));
                    break;
                }
                case 2:
                case 3:
                    events.push_back(Record(offset, 0x80 | channel, key, 0));
                    break;
                default:
                    events.push_back(Record(offset, 0xB0 | channel, 123, 0));
                    break;
                }
            }
            const bool endAll = random() % 50 == 0;
            const size_t before = host.sent.size();
            Pass(pairing, host, events, frames, endAll);
            for (size_t i = before; i < host.sent.size(); ++i)
            {
                const Sent& s = host.sent[i];
                EXPECT_LT(s.offset, frames);
                const int index = (s.status & 0x0F) * 128 + s.data1;
                if ((s.status & 0xF0) == 0x90 && s.data2 != 0)
                {
                    // The records of this block that made this note-on.
                    for (const TAVstMidiEvent& e : events)
                        if (e.midiData[0] == s.status && e.midiData[1] == s.data1 &&
                            std::min(e.deltaFrames, frames - 1) == s.offset)
                            endOf[index] = e.noteLength > 0 ? s.time + e.noteLength : -1;
                }
                else if ((s.status & 0xF0) == 0x80)
                {
                    if (endOf[index] >= 0)
                    {
                        EXPECT_LE(s.time, endOf[index]) << "seed " << seed;
                    }
                    endOf[index] = -1;
                }
            }
        }
        Pass(pairing, host, {}, 128, true);
        EXPECT_EQ(CheckPaired(host.sent), 0) << "seed " << seed;
    }
}
