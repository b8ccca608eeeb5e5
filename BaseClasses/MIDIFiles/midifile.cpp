#include "midifile.h"

#include <cstdint>
#include <initializer_list>

int (*Mf_error)(const char* text) = nullptr;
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

// Standard encoding, most significant group first; the value is taken as
// unsigned and gets as many groups as it needs (up to ten for 64 bits).
// Returns false when a byte did not go out as given; with stopAtFailure the
// remaining groups are then not attempted.
bool WriteVarLen(long value, bool stopAtFailure = false)
{
    auto v = static_cast<uint64_t>(value);
    unsigned char groups[10];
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
    if (size < 0 || (size > 0 && !data))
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
