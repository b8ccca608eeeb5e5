#include "MIDI.h"

#include "midifile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

FILE* savemf_fp = nullptr;
long global_midi_tempo = 0;
int (*ClientMIDIWriteTrack)(int index, void* cookie) = nullptr;
void* ClientCookie = nullptr;
Song* ClientSong = nullptr;
const char* SongTitle = nullptr;
int SignatureNumerator = 0;
int SignatureDenominator = 0;

namespace
{

// Time-signature meta events store the denominator as a power of two; an
// unknown denominator is written as a quarter note.
unsigned char DenominatorCode(int denominator)
{
    switch (denominator)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 2;
    }
}

// Creates a new file beside target (same folder, so the final rename stays on
// one file system); returns the stream and its name, or null.
FILE* CreateTemporary(const std::string& target, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // A short name of its own, so that a target name near the length
        // limit still gets a temporary beside it.
        size_t slash = target.rfind('/');
        std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        tempPath =
            folder + ".midi-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        // 0666 lets the umask decide the mode, as a plain fopen would.
        int fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = fdopen(fd, "w+b");
        if (!file)
        {
            close(fd);
            unlink(tempPath.c_str());
        }
        return file;
    }
    return nullptr;
}

} // namespace

int myputc(char byte)
{
    if (!savemf_fp || fputc(static_cast<unsigned char>(byte), savemf_fp) == EOF)
        return -1;
    return static_cast<unsigned char>(byte);
}

long mywritetracklist(int chunk)
{
    if (chunk > 0)
        return ClientMIDIWriteTrack ? ClientMIDIWriteTrack(chunk - 1, ClientCookie) : 0;

    const char* title = SongTitle ? SongTitle : "";
    mf_write_meta_event(0, 0x03, title, static_cast<int>(strlen(title)));

    const char signature[4] = {static_cast<char>(SignatureNumerator & 0xFF),
                               static_cast<char>(DenominatorCode(SignatureDenominator)), 24, 8};
    mf_write_meta_event(0, 0x58, signature, 4);

    // A tempo below 1 would divide by zero; callers never pass one.
    long microseconds = 60000000L / (global_midi_tempo > 0 ? global_midi_tempo : 1);
    const char tempo[3] = {static_cast<char>((microseconds >> 16) & 0xFF),
                           static_cast<char>((microseconds >> 8) & 0xFF),
                           static_cast<char>(microseconds & 0xFF)};
    mf_write_meta_event(0, 0x51, tempo, 3);
    return 0;
}

int savemidi(const char* path, int /*reserved*/, int ntracks, int tempo,
             int (*writeTrack)(int, void*), void* cookie, Song* song, const char* title,
             const char* /*comment*/, int numerator, int denominator, int selected,
             unsigned char* mask)
{
    if (!path || !*path)
        return kSaveMIDICannotCreate;
    std::string target(path);
    std::string tempPath;
    FILE* file = CreateTemporary(target, tempPath);
    if (!file)
        return kSaveMIDICannotCreate;

    Mf_putc = myputc;
    Mf_writetrack = mywritetracklist;
    savemf_fp = file;
    global_midi_tempo = tempo;
    ClientMIDIWriteTrack = writeTrack;
    ClientCookie = cookie;
    ClientSong = song;
    SongTitle = title;
    SignatureNumerator = numerator;
    SignatureDenominator = denominator;

    mfwrite(1, ntracks + 1, 96, file, selected, mask);

    bool ok = Mf_writefailures == 0;
    ok = fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    savemf_fp = nullptr; // never leave a closed stream behind in the context
    if (!ok)
    {
        unlink(tempPath.c_str());
        return kSaveMIDIWriteFailed;
    }
    if (rename(tempPath.c_str(), target.c_str()) != 0)
    {
        unlink(tempPath.c_str());
        return kSaveMIDICannotCreate;
    }
    return 0;
}
