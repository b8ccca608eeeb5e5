#include "midifile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

int (*Mf_error)(const char* text) = nullptr;

int (*Mf_getc)() = nullptr;
long (*Mf_getfilesize)() = nullptr;
int (*Mf_header)(int, int, int) = nullptr;
int (*Mf_trackstart)() = nullptr;
int (*Mf_trackend)() = nullptr;
int (*Mf_noteon)(int, int, int) = nullptr;
int (*Mf_noteoff)(int, int, int) = nullptr;
int (*Mf_pressure)(int, int, int) = nullptr;
int (*Mf_parameter)(int, int, int) = nullptr;
int (*Mf_pitchbend)(int, int, int) = nullptr;
int (*Mf_program)(int, int) = nullptr;
int (*Mf_chanpressure)(int, int) = nullptr;
int (*Mf_sysex)(int, char*) = nullptr;
int (*Mf_arbitrary)(int, char*) = nullptr;
int (*Mf_seqnum)(int) = nullptr;
int (*Mf_text)(int, int, char*) = nullptr;
int (*Mf_eot)() = nullptr;
int (*Mf_tempo)(long) = nullptr;
int (*Mf_smpte)(char, char, char, char, char) = nullptr;
int (*Mf_timesig)(char, char, char, char) = nullptr;
int (*Mf_keysig)(char, char) = nullptr;
int (*Mf_seqspecific)(int, char*) = nullptr;
int (*Mf_metamisc)(int, int, char*) = nullptr;

int Mf_nomerge = 0;
long Mf_currtime = 0;
long Mf_toberead = 0;
char* Msgbuff = nullptr;
long Msgsize = 0;
long Msgindex = 0;
int (*Mf_putc)(char byte) = nullptr;
long (*Mf_writetrack)(int track) = nullptr;
void (*Mf_writetempotrack)() = nullptr;
long Mf_numbyteswritten = 0;
long Mf_writefailures = 0;

namespace
{

void mferror(const char* text)
{
    if (Mf_error)
        Mf_error(text);
    else
        printf("MIDI read/write error : %s\n", text);
}

// An error after which the file does not hold what the caller asked for.
void WriteFailure(const char* text)
{
    ++Mf_writefailures;
    mferror(text);
}

// Writes one byte through Mf_putc and counts it; a byte that Mf_putc failed
// to write still counts, so the chunk length matches what was attempted.
int eputc(unsigned char c)
{
    if (!Mf_putc)
    {
        WriteFailure("Mf_putc undefined");
        return -1;
    }
    int ret = Mf_putc(static_cast<char>(c));
    if (ret == -1)
        WriteFailure("error writing");
    ++Mf_numbyteswritten;
    return ret;
}

// The largest quantity four bytes hold; readers refuse longer ones.
constexpr long kMaxVarLen = 0x0FFFFFFF;

// Standard encoding, most significant group first, in at most four groups:
// a negative value is written as 0 and one beyond kMaxVarLen as kMaxVarLen
// (as the song export holds its deltas), so every file we write reads back.
// Returns false when a byte did not go out as given; with stopAtFailure the
// remaining groups are then not attempted.
bool WriteVarLen(long value, bool stopAtFailure = false)
{
    auto v = static_cast<uint32_t>(std::clamp<long>(value, 0, kMaxVarLen));
    unsigned char groups[4];
    int n = 0;
    do
    {
        groups[n++] = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    bool ok = true;
    while (n-- > 0)
    {
        unsigned char b = groups[n] | (n > 0 ? 0x80 : 0);
        if (eputc(b) != b)
        {
            ok = false;
            if (stopAtFailure)
                break;
        }
    }
    return ok;
}

bool PutBytes(FILE* file, const char* bytes, size_t count)
{
    return fwrite(bytes, 1, count, file) == count;
}

} // namespace

void write32bit(long data)
{
    eputc(static_cast<unsigned char>((data >> 24) & 0xFF));
    eputc(static_cast<unsigned char>((data >> 16) & 0xFF));
    eputc(static_cast<unsigned char>((data >> 8) & 0xFF));
    eputc(static_cast<unsigned char>(data & 0xFF));
}

void write16bit(int data)
{
    eputc(static_cast<unsigned char>((data >> 8) & 0xFF));
    eputc(static_cast<unsigned char>(data & 0xFF));
}

void mfwrite(int format, int ntracks, int division, FILE* file, int selected, unsigned char* mask)
{
    Mf_writefailures = 0;
    if (!Mf_putc)
        mferror("mf_write() called without setting Mf_putc");
    if (!Mf_writetrack)
        mferror("mf_write() called without setting Mf_writetrack");

    for (char c : {'M', 'T', 'h', 'd'})
        eputc(static_cast<unsigned char>(c));
    write32bit(6);
    write16bit(format);
    write16bit(mask ? selected + 1 : ntracks);
    write16bit(division);

    if (format == 1 && Mf_writetempotrack)
        Mf_writetempotrack();

    for (int i = 0; i < ntracks; ++i)
    {
        if (i > 0 && mask && !mask[i - 1])
            continue;
        mf_write_track_chunk(i, file);
    }
}

void mf_write_track_chunk(int track, FILE* file)
{
    long place = file ? ftell(file) : -1;

    for (char c : {'M', 'T', 'r', 'k'})
        eputc(static_cast<unsigned char>(c));
    write32bit(0); // patched below, once the chunk's size is known

    Mf_numbyteswritten = 0;
    long endDelta = Mf_writetrack ? Mf_writetrack(track) : 0;
    WriteVarLen(endDelta);
    eputc(0xFF);
    eputc(0x2F);
    eputc(0x00);

    // The stream may be buffered: flush before moving, so the end position
    // and the patched length refer to what is really in the file.
    long endPlace = file && fflush(file) == 0 ? ftell(file) : -1;
    if (place < 0 || endPlace < 0 || fseek(file, place, SEEK_SET) != 0)
    {
        // The length field keeps 0: the file is not valid and the error
        // count tells the caller so.
        WriteFailure("error seeking during final stage of write");
        return;
    }
    auto length = static_cast<uint32_t>(Mf_numbyteswritten);
    const char header[8] = {'M',
                            'T',
                            'r',
                            'k',
                            static_cast<char>(length >> 24),
                            static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8),
                            static_cast<char>(length)};
    if (!PutBytes(file, header, sizeof header))
        WriteFailure("error writing");
    if (fseek(file, endPlace, SEEK_SET) != 0)
        WriteFailure("error seeking during final stage of write");
}

int mf_write_midi_event(long delta, int type, int channel, char* data, int size)
{
    // Announced bytes that cannot be written would shift every later event.
    if (size < 0 || (size > 0 && !data))
        return -1;
    WriteVarLen(delta);
    if (channel > 15 || channel < 0)
        mferror("error: MIDI channel greater than 16");
    eputc(static_cast<unsigned char>(type | (channel & 0x0F)));
    for (int i = 0; i < size; ++i)
        eputc(static_cast<unsigned char>(data[i]));
    return size;
}

int mf_write_meta_event(long delta, int type, const char* data, int size)
{
    // A length beyond four bytes cannot be announced.
    if (size < 0 || size > kMaxVarLen || (size > 0 && !data))
        return -1;
    if (!WriteVarLen(delta, true))
        return -1;
    if (eputc(0xFF) != 0xFF)
        return -1;
    auto t = static_cast<unsigned char>(type);
    if (eputc(t) != t)
        return -1;
    if (!WriteVarLen(size, true))
        return -1;
    for (int i = 0; i < size; ++i)
    {
        auto b = static_cast<unsigned char>(data[i]);
        if (eputc(b) != b)
            return -1;
    }
    return size;
}

void mf_write_tempo(long tempo)
{
    for (unsigned char b : {0x00, 0xFF, 0x51, 0x03})
        eputc(b);
    eputc(static_cast<unsigned char>((tempo >> 16) & 0xFF));
    eputc(static_cast<unsigned char>((tempo >> 8) & 0xFF));
    eputc(static_cast<unsigned char>(tempo & 0xFF));
}

namespace
{
// Frames per second times ticks per frame of an SMPTE division, or 0.
double SMPTETicksPerSecond(int division)
{
    int fps = -static_cast<signed char>((division >> 8) & 0xFF);
    int ticksPerFrame = division & 0xFF;
    return static_cast<double>(fps) * ticksPerFrame;
}
} // namespace

long mf_sec2ticks(float seconds, int division, long tempo)
{
    double ticks;
    if (division > 0)
    {
        if (tempo <= 0)
            return 0;
        ticks = seconds * static_cast<double>(division) * 1000000.0 / tempo + 0.5;
    }
    else
    {
        ticks = seconds * SMPTETicksPerSecond(division) + 0.5;
    }
    // Out-of-range values would make the conversion undefined.
    if (!(ticks > -9.0e18 && ticks < 9.0e18))
        return 0;
    return static_cast<long>(ticks);
}

float mf_ticks2sec(long ticks, int division, long tempo)
{
    if (division > 0)
        return static_cast<float>(static_cast<double>(ticks) * tempo / (division * 1000000.0));
    double perSecond = SMPTETicksPerSecond(division);
    if (perSecond <= 0)
        return 0.0f;
    return static_cast<float>(ticks / perSecond);
}

int nullputc(char byte)
{
    return static_cast<unsigned char>(byte);
}

// ---------------------------------------------------------------------------
// Reader

namespace
{

std::mutex g_readerMutex;

long g_fileSize = 0;  // Mf_getfilesize() at the start of the read
long g_bytesRead = 0; // bytes Mf_getc delivered since then
bool g_stop = false;  // the data cannot be trusted any further
bool g_sysexHeld = false;

// One byte inside a chunk. Every read counts against Mf_toberead, a failed
// one too.
int egetc()
{
    int c = Mf_getc();
    --Mf_toberead;
    if (c < 0 || c > 0xFF)
    {
        mferror("premature EOF");
        return -1;
    }
    ++g_bytesRead;
    return c;
}

// A byte outside a chunk (the chunk tags): no count, no message.
int rawgetc()
{
    int c = Mf_getc();
    if (c < 0 || c > 0xFF)
        return -1;
    ++g_bytesRead;
    return c;
}

// Compares up to four bytes with the tag, stopping at the first mismatch;
// the bytes read stay consumed.
bool MatchTag(const char* tag)
{
    for (int i = 0; i < 4; ++i)
    {
        if (rawgetc() != static_cast<unsigned char>(tag[i]))
            return false;
    }
    return true;
}

void Corrupted()
{
    mferror("corrupted MIDI file?");
    g_stop = true;
}

// Seven bits per byte, most significant group first, in at most four bytes
// as the format allows (up to 2^28 - 1): a fourth byte that asks for another
// means a damaged file, and gives false as the end of the data does.
bool ReadVarLen(uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int c = egetc();
        if (c < 0)
            return false;
        value = (value << 7) | static_cast<uint64_t>(c & 0x7F);
        if ((c & 0x80) == 0)
            return true;
    }
    return false;
}

bool ReadBigEndian(int bytes, long& value)
{
    uint64_t v = 0;
    bool ok = true;
    // After the end of the data the missing bytes read as 0xFF without
    // further reads, so a cut value reports one "premature EOF".
    for (int i = 0; i < bytes; ++i)
    {
        int c = ok ? egetc() : 0xFF;
        if (c < 0)
        {
            ok = false;
            c = 0xFF;
        }
        v = (v << 8) | static_cast<uint64_t>(c);
    }
    value = static_cast<long>(v);
    return ok;
}

// The deltas of a track add up without bound; its time is held at the
// largest value rather than wrapping.
void AddTime(uint64_t delta)
{
    const auto room = static_cast<uint64_t>(LONG_MAX - Mf_currtime);
    Mf_currtime = delta > room ? LONG_MAX : Mf_currtime + static_cast<long>(delta);
}

// Room for `needed` bytes in the message buffer, in steps of 128. Grows to
// the needed size at once (the length is known before the bytes are read),
// so a long message costs one copy rather than one per step.
bool MsgReserve(uint64_t needed)
{
    if (needed == 0)
        needed = 1;
    if (needed <= static_cast<uint64_t>(Msgsize))
        return true;
    const uint64_t size = (needed + 127) / 128 * 128;
    char* block =
        size <= static_cast<uint64_t>(INT_MAX) ? static_cast<char*>(malloc(size)) : nullptr;
    if (block == nullptr)
    {
        mferror("malloc error!");
        g_stop = true;
        return false;
    }
    if (Msgbuff != nullptr && Msgindex > 0)
        memcpy(block, Msgbuff, static_cast<size_t>(Msgindex));
    free(Msgbuff);
    Msgbuff = block;
    Msgsize = static_cast<long>(size);
    return true;
}

// A length read from the file that the data left cannot hold ends the read:
// the bytes after it cannot be placed.
bool LengthFits(uint64_t n)
{
    const long left = g_fileSize - g_bytesRead;
    if (left < 0 || n > static_cast<uint64_t>(left))
    {
        mferror("premature EOF");
        Corrupted();
        return false;
    }
    return true;
}

// Appends n data bytes to the message buffer; false when reading stopped.
bool ReadMessage(uint64_t n)
{
    if (!LengthFits(n) || !MsgReserve(static_cast<uint64_t>(Msgindex) + n))
        return false;
    for (uint64_t i = 0; i < n; ++i)
    {
        int c = egetc();
        if (c < 0)
        {
            Corrupted();
            return false;
        }
        Msgbuff[Msgindex++] = static_cast<char>(c);
    }
    return true;
}

// A fixed-layout meta field: missing bytes of a short event read as 0.
char MsgByte(int index)
{
    return index < Msgindex ? Msgbuff[index] : 0;
}

int MsgUByte(int index)
{
    return static_cast<unsigned char>(MsgByte(index));
}

int MsgLength()
{
    return static_cast<int>(Msgindex);
}

void ChannelMessage(int status, int c1)
{
    int c2 = 0;
    const int type = status & 0xF0;
    if (type != 0xC0 && type != 0xD0)
    {
        c2 = egetc();
        if (c2 < 0)
        {
            Corrupted();
            return;
        }
    }
    const int channel = status & 0x0F;
    switch (type)
    {
    case 0x80:
        if (Mf_noteoff)
            Mf_noteoff(channel, c1, c2);
        break;
    case 0x90:
        if (Mf_noteon)
            Mf_noteon(channel, c1, c2);
        break;
    case 0xA0:
        if (Mf_pressure)
            Mf_pressure(channel, c1, c2);
        break;
    case 0xB0:
        if (Mf_parameter)
            Mf_parameter(channel, c1, c2);
        break;
    case 0xE0:
        if (Mf_pitchbend)
            Mf_pitchbend(channel, c1, c2);
        break;
    case 0xC0:
        if (Mf_program)
            Mf_program(channel, c1);
        break;
    case 0xD0:
        if (Mf_chanpressure)
            Mf_chanpressure(channel, c1);
        break;
    default:
        break;
    }
}

void MetaEvent(int type)
{
    switch (type)
    {
    case 0x00:
        if (Mf_seqnum)
            Mf_seqnum(MsgUByte(0) * 256 + MsgUByte(1));
        break;
    case 0x20: // channel prefix: consumed, reported to no one
        break;
    case 0x2F:
        if (Mf_eot)
            Mf_eot();
        break;
    case 0x51:
        if (Mf_tempo)
            Mf_tempo(static_cast<long>(MsgUByte(0)) * 65536 + MsgUByte(1) * 256 + MsgUByte(2));
        break;
    case 0x54:
        if (Mf_smpte)
            Mf_smpte(MsgByte(0), MsgByte(1), MsgByte(2), MsgByte(3), MsgByte(4));
        break;
    case 0x58:
        if (Mf_timesig)
            Mf_timesig(MsgByte(0), MsgByte(1), MsgByte(2), MsgByte(3));
        break;
    case 0x59:
        if (Mf_keysig)
            Mf_keysig(MsgByte(0), MsgByte(1));
        break;
    case 0x7F:
        if (Mf_seqspecific)
            Mf_seqspecific(MsgLength(), Msgbuff);
        break;
    default:
        if (type >= 0x01 && type <= 0x0F)
        {
            if (Mf_text)
                Mf_text(type, MsgLength(), Msgbuff);
        }
        else if (Mf_metamisc)
        {
            Mf_metamisc(type, MsgLength(), Msgbuff);
        }
        break;
    }
}

// A held message is reported as it stands before another event takes the
// buffer: merging it later would hand over that event's bytes as sysex data.
void ReleaseHeldSysex()
{
    if (!g_sysexHeld)
        return;
    g_sysexHeld = false;
    if (Mf_sysex)
        Mf_sysex(MsgLength(), Msgbuff);
}

// One event after its delta time; false when reading stopped.
bool ReadEvent(int c, int& running)
{
    if (g_sysexHeld && c != 0xF7)
        mferror("didn't find expected continuation of a sysex");

    if (c < 0x80)
    {
        if (running == 0)
        {
            mferror("unexpected running status");
            return true;
        }
        ChannelMessage(running, c);
        return !g_stop;
    }
    if (c < 0xF0)
    {
        running = c;
        int c1 = egetc();
        if (c1 < 0)
        {
            Corrupted();
            return false;
        }
        ChannelMessage(c, c1);
        return !g_stop;
    }

    uint64_t n = 0;
    switch (c)
    {
    case 0xFF:
    {
        int type = egetc();
        if (type < 0 || !ReadVarLen(n))
        {
            Corrupted();
            return false;
        }
        ReleaseHeldSysex();
        Msgindex = 0;
        if (!ReadMessage(n))
            return false;
        MetaEvent(type);
        return true;
    }
    case 0xF0:
        if (!ReadVarLen(n))
        {
            Corrupted();
            return false;
        }
        ReleaseHeldSysex();
        Msgindex = 0;
        if (!MsgReserve(1))
            return false;
        Msgbuff[Msgindex++] = static_cast<char>(0xF0);
        if (!ReadMessage(n))
            return false;
        if (static_cast<unsigned char>(Msgbuff[Msgindex - 1]) == 0xF7 || Mf_nomerge == 0)
        {
            g_sysexHeld = false;
            if (Mf_sysex)
                Mf_sysex(MsgLength(), Msgbuff);
        }
        else
        {
            g_sysexHeld = true;
        }
        return true;
    case 0xF7:
        if (!ReadVarLen(n))
        {
            Corrupted();
            return false;
        }
        if (!g_sysexHeld)
        {
            Msgindex = 0;
            if (!ReadMessage(n))
                return false;
            if (Mf_arbitrary)
                Mf_arbitrary(MsgLength(), Msgbuff);
            return true;
        }
        if (!ReadMessage(n))
            return false;
        if (n == 0 || static_cast<unsigned char>(Msgbuff[Msgindex - 1]) == 0xF7)
        {
            g_sysexHeld = false;
            if (Mf_sysex)
                Mf_sysex(MsgLength(), Msgbuff);
        }
        return true;
    default:
    {
        char text[32];
        snprintf(text, sizeof text, "unexpected byte: 0x%02x", c);
        mferror(text);
        return true;
    }
    }
}

void ReadHeader()
{
    if (!MatchTag("MThd"))
        return;
    long length = 0;
    if (!ReadBigEndian(4, length) || length >= g_fileSize)
    {
        // The header fields are not read; the track loop starts right here
        // and, in a real file, finds no "MTrk" chunk.
        mferror("corrupted MIDI file?");
        return;
    }
    Mf_toberead = length;
    long format = 0, tracks = 0, division = 0;
    if (!ReadBigEndian(2, format) || !ReadBigEndian(2, tracks) || !ReadBigEndian(2, division))
    {
        Corrupted();
        return;
    }
    if (Mf_header)
        Mf_header(static_cast<int>(format), static_cast<int>(tracks), static_cast<int>(division));
    while (Mf_toberead > 0)
    {
        if (egetc() < 0)
        {
            Corrupted();
            return;
        }
    }
}

// One "MTrk" chunk; false when reading ends.
bool ReadTrack()
{
    if (!MatchTag("MTrk"))
        return false;
    long length = 0;
    if (!ReadBigEndian(4, length) || length >= g_fileSize)
    {
        mferror("corrupted MIDI file?");
        return false;
    }
    Mf_toberead = length;
    Mf_currtime = 0;
    int running = 0;
    if (Mf_trackstart)
        Mf_trackstart();
    while (Mf_toberead > 0)
    {
        uint64_t delta = 0;
        if (!ReadVarLen(delta))
        {
            Corrupted();
            return false;
        }
        AddTime(delta);
        int c = egetc();
        if (c < 0)
        {
            Corrupted();
            return false;
        }
        if (!ReadEvent(c, running))
            return false;
    }
    if (Mf_trackend)
        Mf_trackend();
    return true;
}

} // namespace

long read32bit()
{
    long value = 0;
    ReadBigEndian(4, value);
    return value;
}

long readvarinum()
{
    uint64_t value = 0;
    if (!ReadVarLen(value))
        return -1;
    return static_cast<long>(value);
}

void mfread()
{
    if (!Mf_getc)
    {
        mferror("mfread() called without setting Mf_getc");
        return;
    }
    // Without a size every chunk length is out of range.
    g_fileSize = Mf_getfilesize ? Mf_getfilesize() : 0;
    g_bytesRead = 0;
    g_stop = false;
    g_sysexHeld = false;
    Mf_currtime = 0;
    Mf_toberead = 0;
    Msgindex = 0;

    ReadHeader();
    while (!g_stop && Mf_getc && ReadTrack())
    {
    }
}

MfReaderLock::MfReaderLock()
{
    g_readerMutex.lock();
}

MfReaderLock::~MfReaderLock()
{
    g_readerMutex.unlock();
}
