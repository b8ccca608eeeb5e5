#include "MIDI.h"

#include "Song.h"
#include "SongFragment.h"
#include "midifile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

FILE* savemf_fp = nullptr;
long global_midi_tempo = 0;
int (*ClientMIDIWriteTrack)(int index, void* cookie) = nullptr;
void* ClientCookie = nullptr;
Song* ClientSong = nullptr;
const char* SongTitle = nullptr;
int SignatureNumerator = 0;
int SignatureDenominator = 0;
bool pref_export_chords_as_midi_markers = false;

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

// Microseconds per quarter note for a tempo in beats per minute, truncated.
// A tempo below 1 (or not a number) would divide by zero or overflow, so it
// counts as 1; a value beyond the three bytes of a tempo event becomes the
// slowest tempo the file can hold, rather than its low bytes.
long TempoMicroseconds(double bpm)
{
    if (!(bpm >= 1.0))
        bpm = 1.0;
    double microseconds = 60000000.0 / bpm;
    return microseconds >= 0xFFFFFF ? 0xFFFFFF : static_cast<long>(microseconds);
}

void SetTempoData(ta_meta_event& event, long microseconds)
{
    event.type = 0x51;
    event.length = 3;
    event.data[0] = static_cast<char>((microseconds >> 16) & 0xFF);
    event.data[1] = static_cast<char>((microseconds >> 8) & 0xFF);
    event.data[2] = static_cast<char>(microseconds & 0xFF);
}

void SetSignatureData(ta_meta_event& event, int numerator, int denominator)
{
    event.type = 0x58;
    event.length = 4;
    event.data[0] = static_cast<char>(numerator & 0xFF);
    event.data[1] = static_cast<char>(DenominatorCode(denominator));
    event.data[2] = 24; // MIDI clocks per metronome click
    event.data[3] = 8;  // 32nd notes per quarter note
}

bool IsDenominator(int denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

// The song's tempo, signature and chord-marker changes for track 0, sorted by
// time. Each chord fragment overlapping the export range stands at its start
// (the range start for one that began earlier), in ticks of 96 per quarter.
std::vector<ta_meta_event> CollectSongChanges(Song* song)
{
    std::vector<ta_meta_event> events;
    SongFragment* root = song ? song->TopFragment() : nullptr;
    if (!root)
        return events;
    const int64_t start = song->exportStart;
    const int64_t end = song->exportEnd;

    TList<SongFragment*> all;
    root->CollectFragments(all, SongFragment::kLevelChord, SongFragment::kLevelChord);
    struct Placed
    {
        SongFragment* fragment;
        int32_t time;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < all.CountItems(); ++i)
    {
        SongFragment* fragment = all.ItemAt(i);
        const int64_t position = fragment->position;
        if (position + fragment->length < start || position >= end)
            continue;
        // 64 bits: positions near the song's end would overflow x 3.
        const int64_t offset = std::max<int64_t>(0, position - start);
        placed.push_back({fragment, static_cast<int32_t>(offset * 3 / 8)});
    }

    double currentTempo = global_midi_tempo;
    int currentNumerator = SignatureNumerator;
    int currentDenominator = SignatureDenominator;
    for (const Placed& p : placed)
    {
        const float tempo = p.fragment->FindTempo(SongFragment::kMasterTrackDefault);
        if (static_cast<double>(tempo) != currentTempo)
        {
            ta_meta_event event{};
            event.time = p.time;
            SetTempoData(event, TempoMicroseconds(tempo));
            events.push_back(event);
            currentTempo = tempo;
        }
        // The start signature as the file holds it: an unusable one is 4/4.
        const int numerator =
            static_cast<signed char>(currentNumerator & 0xFF) <= 0 ? 4 : currentNumerator;
        const int denominator = IsDenominator(currentDenominator) ? currentDenominator : 4;
        const Signature signature = p.fragment->FindSignature(SongFragment::kMasterTrackDefault);
        if (signature.numerator != numerator || signature.denominator != denominator)
        {
            ta_meta_event event{};
            event.time = p.time;
            SetSignatureData(event, signature.numerator, signature.denominator);
            events.push_back(event);
            currentNumerator = signature.numerator;
            currentDenominator = signature.denominator;
        }
    }

    if (pref_export_chords_as_midi_markers)
    {
        for (const Placed& p : placed)
        {
            BasicChord* chord = p.fragment->FindChord(SongFragment::kMasterTrackDefault);
            if (!chord)
                chord = SongFragment::FallbackChord();
            const auto naming = static_cast<ChordNaming>(p.fragment->FindChordNamingOption());
            Scale* scale = p.fragment->FindScale(SongFragment::kMasterTrackDefault);
            PString name = chord->GetShortName(naming, scale, true, true);
            ta_meta_event event{};
            event.time = p.time;
            event.type = 0x06;
            const char* text = name.String() ? name.String() : "";
            event.length = static_cast<int32_t>(std::min<size_t>(strlen(text), 127));
            memcpy(event.data, text, static_cast<size_t>(event.length));
            event.data[event.length] = '\0';
            events.push_back(event);
        }
    }

    // Stable: at one time a tempo comes before a signature, and both before
    // the markers, in fragment order.
    std::stable_sort(events.begin(), events.end(),
                     [](const ta_meta_event& a, const ta_meta_event& b)
                     { return a.time < b.time; });
    return events;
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

    const long microseconds = TempoMicroseconds(static_cast<double>(global_midi_tempo));
    const char tempo[3] = {static_cast<char>((microseconds >> 16) & 0xFF),
                           static_cast<char>((microseconds >> 8) & 0xFF),
                           static_cast<char>(microseconds & 0xFF)};
    mf_write_meta_event(0, 0x51, tempo, 3);

    // Strict readers refuse deltas beyond four bytes (0x0FFFFFFF): a change
    // that far from the previous one is written as late as a delta reaches,
    // and the following ones are measured from there, catching up.
    constexpr int64_t kMaxDelta = 0x0FFFFFFF;
    int64_t written = 0;
    for (const ta_meta_event& event : CollectSongChanges(ClientSong))
    {
        const int64_t delta = std::min<int64_t>(event.time - written, kMaxDelta);
        mf_write_meta_event(static_cast<long>(delta), event.type, event.data, event.length);
        written += delta;
    }
    return 0;
}

int savemidi(const char* path, int /*reserved*/, int ntracks, int tempo,
             int (*writeTrack)(int, void*), void* cookie, Song* song, const char* title,
             const char* /*comment*/, int numerator, int denominator, int selected,
             unsigned char* mask)
{
    // The header counts chunks in 16 bits: track 0 plus the caller's.
    if (!path || !*path || ntracks < 0 || ntracks > 0xFFFE ||
        (mask && (selected < 0 || selected > ntracks)))
        return kSaveMIDICannotCreate;
    std::string target(path);
    std::string tempPath;
    FILE* file = CreateTemporary(target, tempPath);
    if (!file)
        return kSaveMIDICannotCreate;

    // The slots and the export context are shared with every other read and
    // write in the process.
    MfReaderLock lock;
    Mf_putc = myputc;
    Mf_writetrack = mywritetracklist;
    savemf_fp = file;
    global_midi_tempo = tempo < 1 ? 1 : tempo; // the header's tempo divides by it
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
