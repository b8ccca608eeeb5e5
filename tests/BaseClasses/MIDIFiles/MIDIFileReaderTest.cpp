// The byte-level Standard MIDI File reader: every callback and error text is
// logged as one line, so each case states the whole outcome of a read.
#include "midifile.h"

#include "SMFBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace smf_test;

Bytes g_data;
size_t g_pos = 0;
std::vector<std::string> g_log;

int DataGetc()
{
    return g_pos < g_data.size() ? g_data[g_pos++] : -1;
}
long DataSize()
{
    return static_cast<long>(g_data.size());
}

void Log(const std::string& line)
{
    g_log.push_back(line);
}

std::string Hex(int length, const char* data)
{
    std::string s;
    char b[4];
    for (int i = 0; i < length; ++i)
    {
        snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(data[i]));
        s += b;
    }
    return s;
}

// Installs logging callbacks in every reader slot.
void InstallLogging()
{
    Mf_getc = DataGetc;
    Mf_getfilesize = DataSize;
    Mf_error = [](const char* t) { return Log(std::string("error ") + t), 0; };
    Mf_header = [](int f, int n, int d)
    {
        return Log("header " + std::to_string(f) + " " + std::to_string(n) + " " +
                   std::to_string(d)),
               0;
    };
    Mf_trackstart = [] { return Log("trackstart"), 0; };
    Mf_trackend = [] { return Log("trackend"), 0; };
    Mf_noteon = [](int c, int n, int v)
    {
        return Log("on " + std::to_string(Mf_currtime) + " " + std::to_string(c) + " " +
                   std::to_string(n) + " " + std::to_string(v)),
               0;
    };
    Mf_noteoff = [](int c, int n, int v)
    {
        return Log("off " + std::to_string(Mf_currtime) + " " + std::to_string(c) + " " +
                   std::to_string(n) + " " + std::to_string(v)),
               0;
    };
    Mf_pressure = [](int c, int n, int v)
    {
        return Log("pressure " + std::to_string(c) + " " + std::to_string(n) + " " +
                   std::to_string(v)),
               0;
    };
    Mf_parameter = [](int c, int n, int v)
    {
        return Log("parameter " + std::to_string(c) + " " + std::to_string(n) + " " +
                   std::to_string(v)),
               0;
    };
    Mf_pitchbend = [](int c, int a, int b)
    {
        return Log("pitchbend " + std::to_string(c) + " " + std::to_string(a) + " " +
                   std::to_string(b)),
               0;
    };
    Mf_program = [](int c, int p)
    { return Log("program " + std::to_string(c) + " " + std::to_string(p)), 0; };
    Mf_chanpressure = [](int c, int p)
    { return Log("chanpressure " + std::to_string(c) + " " + std::to_string(p)), 0; };
    Mf_sysex = [](int n, char* d) { return Log("sysex" + Hex(n, d)), 0; };
    Mf_arbitrary = [](int n, char* d) { return Log("arbitrary" + Hex(n, d)), 0; };
    Mf_seqnum = [](int n) { return Log("seqnum " + std::to_string(n)), 0; };
    Mf_text = [](int t, int n, char* d)
    { return Log("text " + std::to_string(t) + " " + std::string(d, n)), 0; };
    Mf_eot = [] { return Log("eot " + std::to_string(Mf_currtime)), 0; };
    Mf_tempo = [](long t) { return Log("tempo " + std::to_string(t)), 0; };
    Mf_smpte = [](char a, char b, char c, char d, char e)
    {
        const char v[5] = {a, b, c, d, e};
        return Log("smpte" + Hex(5, v)), 0;
    };
    Mf_timesig = [](char a, char b, char c, char d)
    {
        return Log("timesig " + std::to_string(a) + " " + std::to_string(b) + " " +
                   std::to_string(c) + " " + std::to_string(d)),
               0;
    };
    Mf_keysig = [](char a, char b)
    { return Log("keysig " + std::to_string(a) + " " + std::to_string(b)), 0; };
    Mf_seqspecific = [](int n, char* d) { return Log("seqspecific" + Hex(n, d)), 0; };
    Mf_metamisc = [](int t, int n, char* d)
    { return Log("metamisc " + std::to_string(t) + Hex(n, d)), 0; };
}

// A format-0 file of one track with the given events.
Bytes OneTrack(const Bytes& events)
{
    return Cat({Header(0, 1, 96), Chunk("MTrk", events)});
}

std::vector<std::string> Read(const Bytes& data)
{
    g_data = data;
    g_pos = 0;
    g_log.clear();
    mfread();
    return g_log;
}

class MIDIFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallLogging();
        Mf_nomerge = 0;
    }
    void TearDown() override
    {
        Mf_error = nullptr;
        Mf_getc = nullptr;
        Mf_nomerge = 0;
    }
};

using Log_ = std::vector<std::string>;

TEST_F(MIDIFileReaderTest, ReportsEveryKindOfEvent)
{
    const Bytes events = {
        0x00, 0x90, 60,   100,                          // note-on
        0x10, 60,   0,                                  // running status, velocity 0 passed as is
        0x00, 0x80, 61,   64,                           // note-off
        0x00, 0xA1, 62,   5,                            // poly pressure, channel 1
        0x00, 0xB2, 7,    90,                           // controller
        0x00, 0xC3, 12,                                 // program: one data byte
        0x00, 0xD4, 33,                                 // channel pressure
        0x00, 0xE5, 0x01, 0x40,                         // pitch bend LSB, MSB
        0x00, 0xFF, 0x00, 0x02, 0x01, 0x02,             // sequence number 258
        0x00, 0xFF, 0x03, 0x02, 'P',  'n',              // track name
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500000
        0x00, 0xFF, 0x54, 0x05, 1,    2,    3,    4, 5, // SMPTE offset
        0x00, 0xFF, 0x58, 0x04, 3,    3,    24,   8,    // 3/8
        0x00, 0xFF, 0x59, 0x02, 0xFE, 1,                // 2 flats, minor
        0x00, 0xFF, 0x20, 0x01, 0x05,                   // channel prefix: no callback
        0x00, 0xFF, 0x7F, 0x01, 0x41,                   // sequencer specific
        0x00, 0xFF, 0x90, 0x01, 0x42,                   // meta type above 0x7F
        0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7,             // sysex
        0x00, 0xF7, 0x00,                               // empty 0xF7 packet
        0x00, 0xF1,                                     // not an event
        0x83, 0x00, 0xFF, 0x2F, 0x00,                   // end of track 384 ticks later
    };
    const Log_ expected = {"header 0 1 96",
                           "trackstart",
                           "on 0 0 60 100",
                           "on 16 0 60 0",
                           "off 16 0 61 64",
                           "pressure 1 62 5",
                           "parameter 2 7 90",
                           "program 3 12",
                           "chanpressure 4 33",
                           "pitchbend 5 1 64",
                           "seqnum 258",
                           "text 3 Pn",
                           "tempo 500000",
                           "smpte 01 02 03 04 05",
                           "timesig 3 3 24 8",
                           "keysig -2 1",
                           "seqspecific 41",
                           "metamisc 144 42",
                           "sysex f0 43 12 f7",
                           "arbitrary",
                           "error unexpected byte: 0xf1",
                           "eot 400",
                           "trackend"};
    EXPECT_EQ(Read(OneTrack(events)), expected);
}

// Cases that differ only in their bytes and in what the read reports.
TEST_F(MIDIFileReaderTest, HeaderChunkAndEndCases)
{
    const Bytes note = {0x00, 0x90, 60, 100};
    struct Case
    {
        const char* name;
        Bytes data;
        Log_ expected;
    };
    Bytes corruptHeader = Header(0, 1, 96);
    corruptHeader[7] = 0x40; // length 64 >= data size
    Bytes shortHeader = Chunk("MThd", {0, 1, 0, 2, 0, 96});
    shortHeader[7] = 3; // declared 3: six bytes are read all the same
    const std::vector<Case> cases = {
        {"empty data", {}, {}},
        {"RIFF wrapper", {'R', 'I', 'F', 'F', 0, 0, 0, 4}, {}},
        {"header length past the data",
         Cat({corruptHeader, Chunk("MTrk", note)}),
         {"error corrupted MIDI file?"}},
        {"header length below 6",
         Cat({shortHeader, Chunk("MTrk", note)}),
         {"header 1 2 96", "trackstart", "on 0 0 60 100", "trackend"}},
        {"longer header is skipped",
         Cat({Chunk("MThd", {0, 0, 0, 1, 0, 96, 0xAA, 0xBB}), Chunk("MTrk", note)}),
         {"header 0 1 96", "trackstart", "on 0 0 60 100", "trackend"}},
        {"chunk of another type ends the read",
         Cat({Header(1, 2, 96), Chunk("XFIH", {1, 2}), Chunk("MTrk", note)}),
         {"header 1 2 96"}},
        {"trailing bytes after the last track",
         Cat({OneTrack(note), {'j', 'u', 'n', 'k'}}),
         {"header 0 1 96", "trackstart", "on 0 0 60 100", "trackend"}},
        {"track length past the data",
         Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0}, note}),
         {"header 0 1 96", "error corrupted MIDI file?"}},
        {"track data end before the declared length",
         Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 8}, note}),
         {"header 0 1 96", "trackstart", "on 0 0 60 100", "error premature EOF",
          "error corrupted MIDI file?"}},
        {"cut inside a note-on",
         Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0x90, 60}}),
         {"header 0 1 96", "trackstart", "error premature EOF", "error corrupted MIDI file?"}},
        {"cut inside the header fields",
         {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0},
         {"error premature EOF", "error corrupted MIDI file?"}},
        {"running status before any channel status",
         OneTrack({0x00, 60, 0x00, 0x90, 60, 1}),
         {"header 0 1 96", "trackstart", "error unexpected running status", "on 0 0 60 1",
          "trackend"}},
        {"running status survives a meta event",
         OneTrack({0x00, 0x90, 60, 64, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 62, 64}),
         {"header 0 1 96", "trackstart", "on 0 0 60 64", "text 1 x", "on 0 0 62 64", "trackend"}},
        {"running status restarts with each track",
         Cat({Header(1, 2, 96), Chunk("MTrk", note), Chunk("MTrk", {0x00, 62, 0x00, 64})}),
         {"header 1 2 96", "trackstart", "on 0 0 60 100", "trackend", "trackstart",
          "error unexpected running status", "error unexpected running status", "trackend"}},
        {"event running past the chunk length is read whole",
         Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 2, 0x00, 0x90, 60, 100},
              Chunk("MTrk", {0x00, 0xC0, 5})}),
         {"header 0 1 96", "trackstart", "on 0 0 60 100", "trackend", "trackstart", "program 0 5",
          "trackend"}},
        {"meta length past the data",
         OneTrack({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
         {"header 0 1 96", "trackstart", "error premature EOF", "error corrupted MIDI file?"}},
        {"short fixed-layout metas read missing bytes as 0",
         OneTrack({0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0xFF, 0x58, 0x00}),
         {"header 0 1 96", "trackstart", "tempo 458752", "timesig 0 0 0 0", "trackend"}},
        {"sysex without 0xF7 is reported at once",
         OneTrack({0x00, 0xF0, 0x02, 0x43, 0x12, 0x00, 0xF7, 0x01, 0xF7}),
         {"header 0 1 96", "trackstart", "sysex f0 43 12", "arbitrary f7", "trackend"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.data), c.expected);
    }
}

TEST_F(MIDIFileReaderTest, HeldSysexMergesWithContinuationPackets)
{
    Mf_nomerge = 1;
    const Bytes events = {0x00, 0xF0, 0x02, 0x43, 0x12,              // held: no closing 0xF7
                          0x00, 0x90, 60,   1,                       // not a continuation
                          0x00, 0xF7, 0x02, 0x13, 0xF7,              // closes the message
                          0x00, 0xF0, 0x01, 0x44, 0x00, 0xF7, 0x00}; // closed by an empty packet
    const Log_ expected = {"header 0 1 96",
                           "trackstart",
                           "error didn't find expected continuation of a sysex",
                           "on 0 0 60 1",
                           "sysex f0 43 12 13 f7",
                           "sysex f0 44",
                           "trackend"};
    EXPECT_EQ(Read(OneTrack(events)), expected);
}

// A meta or sysex event after a held message takes the buffer: the held
// message is reported as it stands first, and a later 0xF7 packet is not
// merged with the other event's bytes.
TEST_F(MIDIFileReaderTest, HeldSysexIsReportedBeforeAnotherEventTakesTheBuffer)
{
    struct Case
    {
        const char* what;
        Bytes events;
        Log_ expected;
    } cases[] = {
        {"meta event",
         {0x00, 0xF0, 0x02, 0x43, 0x12,     // held: no closing 0xF7
          0x00, 0xFF, 0x01, 0x02, 'h', 'i', // a text takes the buffer
          0x00, 0xF7, 0x02, 0x13, 0xF7},    // no message held any more
         {"header 0 1 96", "trackstart", "error didn't find expected continuation of a sysex",
          "sysex f0 43 12", "text 1 hi", "arbitrary 13 f7", "trackend"}},
        {"second sysex",
         {0x00, 0xF0, 0x02, 0x43, 0x12, // held
          0x00, 0xF0, 0x02, 0x44, 0xF7, // a closed message of its own
          0x00, 0xF7, 0x01, 0xF7},      // nothing held
         {"header 0 1 96", "trackstart", "error didn't find expected continuation of a sysex",
          "sysex f0 43 12", "sysex f0 44 f7", "arbitrary f7", "trackend"}},
    };
    Mf_nomerge = 1;
    for (const Case& c : cases)
        EXPECT_EQ(Read(OneTrack(c.events)), c.expected) << c.what;
}

// What fuzzing found: chunks with a held sysex, meta events and 0xF7 packets
// in turn. Every sysex handed over starts with 0xF0.
TEST_F(MIDIFileReaderTest, FuzzedHeldSysexFileHandsOverOnlyWholeMessages)
{
    Mf_nomerge = 1;
    const Log_ log = Read(cantivo_test::ReadFileBytes(
        cantivo_test::DataPath("BaseClasses/MIDIFiles/data/fuzz/held-sysex-then-meta.mid")));
    int sysex = 0;
    for (const std::string& line : log)
    {
        if (line.rfind("sysex", 0) == 0)
        {
            ++sysex;
            EXPECT_EQ(line.rfind("sysex f0", 0), 0u) << line;
        }
    }
    EXPECT_GT(sysex, 0);
}

// A track's time is the sum of its deltas: twenty of the largest (2^28 - 1)
// go past 32 bits exactly, and a sum past the largest time is held there
// (a caller that moves the time on can reach it) instead of wrapping.
TEST_F(MIDIFileReaderTest, DeltasAddUpAndTheTimeIsHeldAtTheLargestValue)
{
    const Bytes largest = {0xFF, 0xFF, 0xFF, 0x7F};
    Bytes events;
    for (int i = 0; i < 20; ++i)
    {
        events.insert(events.end(), largest.begin(), largest.end());
        if (i == 0)
            events.push_back(0x90);
        events.insert(events.end(), {60, 1});
    }
    Log_ log = Read(OneTrack(events));
    ASSERT_EQ(log.size(), 23u);
    EXPECT_EQ(log[2], "on 268435455 0 60 1");
    EXPECT_EQ(log[21], "on 5368709100 0 60 1");

    Mf_noteon = [](int, int, int)
    {
        Log("on " + std::to_string(Mf_currtime));
        if (Mf_currtime < LONG_MAX)
            Mf_currtime = LONG_MAX - 5;
        return 0;
    };
    log = Read(OneTrack(Cat({{0x00, 0x90, 60, 1}, largest, {60, 1}, largest, {60, 1}})));
    EXPECT_EQ(log, (Log_{"header 0 1 96", "trackstart", "on 0", "on " + std::to_string(LONG_MAX),
                         "on " + std::to_string(LONG_MAX), "trackend"}));
}

// The format's quantities take at most four bytes: one that asks for a fifth
// byte, as a delta or as the length of a meta, sysex or escape event, is a
// damaged file. The read ends there with its error, whatever the bytes would
// add up to, and nothing after it is reported (nor a later track). Four
// bytes are read whole, leading zero groups included.
TEST_F(MIDIFileReaderTest, QuantitiesLongerThanFourBytesAreRefused)
{
    const Bytes note = {0x00, 0x90, 60, 1};
    const Bytes noteOff = {0x80, 60, 0};
    Bytes elevenBytes(10, 0xFF);
    elevenBytes.push_back(0x7F);
    const Log_ refused = {"header 0 1 96", "trackstart", "on 0 0 60 1",
                          "error corrupted MIDI file?"};
    struct Case
    {
        const char* what;
        Bytes file;
        Log_ expected;
    } cases[] = {
        {"five-byte delta", OneTrack(Cat({note, {0x81, 0x80, 0x80, 0x80, 0x00}, noteOff})),
         refused},
        {"five-byte delta of a small value",
         OneTrack(Cat({note, {0x80, 0x80, 0x80, 0x80, 0x01}, noteOff})), refused},
        {"eleven-byte delta", OneTrack(Cat({note, elevenBytes, noteOff})), refused},
        {"meta length", OneTrack(Cat({note, {0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}})),
         refused},
        {"sysex length", OneTrack(Cat({note, {0x00, 0xF0, 0x81, 0x80, 0x80, 0x80, 0x00, 0xF7}})),
         refused},
        {"escape length", OneTrack(Cat({note, {0x00, 0xF7, 0x80, 0x80, 0x80, 0x80, 0x01, 0xF7}})),
         refused},
        {"the track after a refused one",
         Cat({Header(1, 2, 96), Chunk("MTrk", Cat({note, elevenBytes, noteOff})),
              Chunk("MTrk", note)}),
         {"header 1 2 96", "trackstart", "on 0 0 60 1", "error corrupted MIDI file?"}},
        {"largest delta and a four-byte length",
         OneTrack({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x02,
                   'h', 'i'}),
         {"header 0 1 96", "trackstart", "on 268435455 0 60 1", "text 1 hi", "trackend"}},
        {"what fuzzing found: a note after an eleven-byte delta",
         cantivo_test::ReadFileBytes(cantivo_test::DataPath(
             "BaseClasses/MIDIFiles/data/outside-bytes/ub-StructuredImport-79-overlong-delta.mid")),
         {"header 0 1 96", "trackstart", "on 0 0 60 64", "off 48 0 60 0",
          "error corrupted MIDI file?"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.file), c.expected) << c.what;

    // readvarinum on its own, within a chunk: no value for five bytes.
    for (const Bytes& quantity :
         {Bytes{0xFF, 0xFF, 0xFF, 0x7F}, Bytes{0x80, 0x80, 0x80, 0x80, 0x01}})
    {
        g_data = quantity;
        g_pos = 0;
        Mf_toberead = static_cast<long>(g_data.size());
        EXPECT_EQ(readvarinum(), quantity.size() == 4 ? 0x0FFFFFFF : -1);
    }
}

TEST_F(MIDIFileReaderTest, LongSysexGrowsTheBufferInSteps)
{
    Bytes events = {0x00, 0xF0, 0x81, 0x00}; // 128 data bytes
    for (int i = 0; i < 127; ++i)
        events.push_back(static_cast<unsigned char>(i));
    events.push_back(0xF7);
    int length = 0;
    g_data = OneTrack(events);
    g_pos = 0;
    static int* seen;
    seen = &length;
    Mf_sysex = [](int n, char* d)
    {
        *seen = n;
        EXPECT_EQ(static_cast<unsigned char>(d[n - 1]), 0xF7);
        return 0;
    };
    mfread();
    EXPECT_EQ(length, 129);
    EXPECT_EQ(Msgsize % 128, 0);
    EXPECT_GE(Msgsize, 129);
}

// With no error slot the texts go to the standard output, one line each.
TEST_F(MIDIFileReaderTest, WithoutAnErrorSlotTheTextsArePrinted)
{
    Mf_error = nullptr;
    testing::internal::CaptureStdout();
    Read(Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xF1}}));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MIDI read/write error : unexpected byte: 0xf1\n"
              "MIDI read/write error : premature EOF\n"
              "MIDI read/write error : corrupted MIDI file?\n");
}

TEST_F(MIDIFileReaderTest, WithoutGetcOnlyTheErrorIsReported)
{
    Mf_getc = nullptr;
    g_log.clear();
    mfread();
    EXPECT_EQ(g_log, Log_{"error mfread() called without setting Mf_getc"});
}

// Every cut and every single flipped byte of a file with all kinds of events
// reads to an end, within the data (the sanitizer build checks the buffer).
TEST_F(MIDIFileReaderTest, CutAndFlippedFilesEndCleanly)
{
    const Bytes events = {0x00, 0x90, 60,   100,  0x60, 60,   0,    0x00, 0xFF, 0x03, 0x02, 'A',
                          'b',  0x00, 0xF0, 0x02, 0x43, 0xF7, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                          0x20, 0x81, 0x00, 0xB0, 7,    90,   0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = Cat({Header(1, 2, 96), Chunk("MTrk", events), Chunk("MTrk", events)});
    for (size_t cut = 0; cut < file.size(); ++cut)
    {
        Read(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        EXPECT_LE(g_pos, cut);
    }
    for (size_t at = 0; at < file.size(); ++at)
    {
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xF7, 0xFF})
        {
            Bytes flipped = file;
            flipped[at] = value;
            Read(flipped);
            EXPECT_LE(g_pos, file.size());
        }
    }
}

} // namespace
