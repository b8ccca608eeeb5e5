// The byte-level reader with recording callbacks over the whole input, as a
// dropped or learnt file reaches it. Whatever the bytes: the read ends within
// the data, channels and data bytes are in range, data handed over is within
// the message buffer, track callbacks pair up, and times never go backwards
// inside a track chunk.
#include "FuzzSupport.h"
#include "midifile.h"

#include <climits>

namespace
{
const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_at = 0;
int g_open = 0; // track chunks started and not yet ended
long g_lastTime = 0;

int Getc()
{
    return g_at < g_size ? g_data[g_at++] : -1;
}
long Size()
{
    return static_cast<long>(g_size);
}

void Timed()
{
    fuzz::Require(g_open == 1, "an event outside a track chunk");
    fuzz::Require(Mf_currtime >= g_lastTime, "time went backwards");
    g_lastTime = Mf_currtime;
}

int Channel(int channel, int a, int b)
{
    Timed();
    fuzz::Require(channel >= 0 && channel < 16, "a channel out of range");
    // Data bytes are passed as read: a status byte where data belong
    // arrives as it is.
    fuzz::Require(a >= 0 && a < 256 && b >= 0 && b < 256, "a data byte out of range");
    return 0;
}

int Data(int length, const char* data)
{
    Timed();
    fuzz::Require(length >= 0 && length <= Msgindex && Msgindex <= Msgsize,
                  "data beyond the message buffer");
    fuzz::Require(length == 0 || data == Msgbuff, "data outside the message buffer");
    volatile char sink = 0;
    for (int i = 0; i < length; ++i)
        sink = static_cast<char>(sink ^ data[i]); // every byte handed over must be readable
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MfReaderLock lock;
    g_data = data;
    g_size = size;
    g_at = 0;
    g_open = 0;
    g_lastTime = 0;
    Mf_getc = Getc;
    Mf_getfilesize = Size;
    Mf_error = [](const char* text) { return fuzz::Require(text != nullptr, "no text"), 0; };
    Mf_header = [](int format, int tracks, int division)
    {
        fuzz::Require(format >= 0 && format <= 0xFFFF && tracks >= 0 && tracks <= 0xFFFF &&
                          division >= 0 && division <= 0xFFFF,
                      "a header field beyond 16 bits");
        return 0;
    };
    Mf_trackstart = []
    {
        fuzz::Require(g_open == 0 && Mf_currtime == 0, "a track started inside another");
        g_open = 1;
        g_lastTime = 0;
        return 0;
    };
    Mf_trackend = []
    {
        fuzz::Require(g_open == 1 && Mf_toberead <= 0, "a track ended before its chunk");
        g_open = 0;
        return 0;
    };
    Mf_noteon = Channel;
    Mf_noteoff = Channel;
    Mf_pressure = Channel;
    Mf_parameter = Channel;
    Mf_pitchbend = Channel;
    Mf_program = [](int c, int p) { return Channel(c, p, 0); };
    Mf_chanpressure = [](int c, int p) { return Channel(c, p, 0); };
    Mf_sysex = [](int n, char* d)
    {
        fuzz::Require(n >= 1 && static_cast<unsigned char>(d[0]) == 0xF0, "sysex without F0");
        return Data(n, d);
    };
    Mf_arbitrary = [](int n, char* d) { return Data(n, d); };
    Mf_seqnum = [](int n) { return Timed(), fuzz::Require(n >= 0 && n <= 0xFFFF, "seqnum"), 0; };
    Mf_text = [](int t, int n, char* d)
    {
        fuzz::Require(t >= 1 && t <= 15, "a text type out of range");
        return Data(n, d);
    };
    Mf_eot = [] { return Timed(), 0; };
    Mf_tempo = [](long t) { return Timed(), fuzz::Require(t >= 0 && t <= 0xFFFFFF, "tempo"), 0; };
    Mf_smpte = [](char, char, char, char, char) { return Timed(), 0; };
    Mf_timesig = [](char, char, char, char) { return Timed(), 0; };
    Mf_keysig = [](char, char) { return Timed(), 0; };
    Mf_seqspecific = [](int n, char* d) { return Data(n, d); };
    Mf_metamisc = [](int t, int n, char* d)
    {
        fuzz::Require(t >= 0 && t <= 0xFF && t != 0x20, "a meta type out of range");
        return Data(n, d);
    };
    Mf_nomerge = size > 0 && (data[size - 1] & 1); // both sysex modes
    mfread();
    fuzz::Require(g_at <= g_size, "read beyond the data");
    Mf_nomerge = 0;
    Mf_error = nullptr;
    Mf_getc = nullptr;
    return 0;
}
