// AudioBufferFloat: construction, loading through the decoders, saving,
// PCM conversion and comparison. Filters, edits and resampling live in
// their own files.
#include "AudioBufferFloat.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "AudioBufferFloatFilters.h"
#include "AudioResample.h"
#include "PFile.h"
#include "POptionalLibrary.h"

namespace
{

// libsndfile (and the FLAC, Vorbis, Opus, MPEG and LAME libraries it
// brings) is opened by the first load or save that needs it.
#define CANTIVO_SNDFILE_FUNCTIONS(F) \
    F(sf_close) \
    F(sf_command) \
    F(sf_open) \
    F(sf_open_fd) \
    F(sf_readf_double) \
    F(sf_readf_float) \
    F(sf_readf_short) \
    F(sf_seek) \
    F(sf_writef_float)

// One pointer for each listed function, typed from the declaration in sndfile.h, so calls through
// Sf are checked by the compiler without linking to the library. The function list feeds both this
// struct and the symbol table, so a new function is added in one place.
struct SndfileFunctions
{
#define CANTIVO_SNDFILE_POINTER(name) decltype(&::name) name = nullptr;
    CANTIVO_SNDFILE_FUNCTIONS(CANTIVO_SNDFILE_POINTER)
#undef CANTIVO_SNDFILE_POINTER
};
// The pointers start as null. Code here calls through Sf only after SndfileLibrary().Load() has
// returned true, or on a handle that such a load made possible.
SndfileFunctions Sf;

#define CANTIVO_SNDFILE_SYMBOL(name) {#name, reinterpret_cast<void**>(&Sf.name)},
// Pairs each symbol name with the address of its pointer in Sf, which is where the loader can
// store what it finds.
const POptionalSymbol kSndfileSymbols[] = {CANTIVO_SNDFILE_FUNCTIONS(CANTIVO_SNDFILE_SYMBOL)};
#undef CANTIVO_SNDFILE_SYMBOL

// The function-local static is built on the first call, so a program that never reaches this
// function never sets up the library object.
POptionalLibrary& SndfileLibrary()
{
    static POptionalLibrary library("libsndfile.so.1",
                                    "WAV, AIFF, FLAC and MP3 files need libsndfile 1",
                                    kSndfileSymbols,
                                    sizeof(kSndfileSymbols) / sizeof(kSndfileSymbols[0]));
    return library;
}

// Frames decoded per read: bounds the 16-bit work buffer whatever length a
// file claims.
constexpr int kChunkFrames = 4096;
// Samples of one clip: frames × channels must stay a positive int.
constexpr int64_t kMaxSamples = INT32_MAX;

// An open decoder. Exactly one of sound and vorbis is set by TryOpen, and the other functions
// choose their path by which one is not null. CloseHandle releases the decoder, the scratch buffer
// and the handle together.
struct DecoderHandle
{
    SNDFILE* sound = nullptr;
    stb_vorbis* vorbis = nullptr;
    int channels = 0;
    // Integer codes read as 16 bits directly (libsndfile keeps their top 16
    // bits); other encodings go through doubles.
    bool readShorts = false;
    // Codes of 16 bits or fewer: libsndfile's float is exactly s × 2^-15.
    bool exactAsFloat = false;
    double* scratch = nullptr; // kChunkFrames × channels, for libsndfile reads
};

// The µ-law and A-law codes count as integers because they decode to 16-bit values. Any encoding
// not listed, such as float or ADPCM, is read through doubles.
bool IsIntegerCode(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

// A decoder's 64-bit frame count as a clip count: a claim beyond the range
// is cut, never wrapped into a negative or small number.
int ClampFrames(int64_t frames)
{
    if (frames <= 0)
        return 0;
    return frames > INT32_MAX ? INT32_MAX : static_cast<int>(frames);
}

// libsndfile delivers samples normalised to -1.0..1.0 (PCM s / 2^(bits-1),
// float files as stored). s × 2^15 floored is then exactly the top 16 bits
// of any PCM width; floats beyond full scale clip, NaN gives 0.
inline short DoubleToInt16(double x)
{
    if (!(x == x))
        return 0;
    // floor, not truncation, matches dropping the low bits: the 24-bit sample -1 is -2^-23, times
    // 32768 gives about -0.004, and floor makes it -1, just as an arithmetic shift by 8 would.
    // Truncation would give 0.
    double v = std::floor(x * 32768.0);
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<short>(v);
}

bool ExtensionIs(const char* ext, const char* name)
{
    return strcasecmp(ext, name) == 0;
}

// The text after the last "." of the file name (not of a folder name).
const char* ExtensionOf(const char* path)
{
    const char* leaf = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            leaf = p + 1;
    // Searching from the leaf keeps a dot in a folder name out: "a.b/take" gives an empty text,
    // "a.b/take.1.WAV" gives "WAV". The result points into path and lives no longer than it.
    const char* dot = std::strrchr(leaf, '.');
    return dot ? dot + 1 : "";
}

// Whether libsndfile's container is the one a decoder type stands for, so
// that each type opens only its own files and the fall-back order holds.
bool ContainerMatches(int type, int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    switch (type)
    {
    case 1:
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF;
    case 2:
        return major == SF_FORMAT_MPEG;
    case 3:
        return major == SF_FORMAT_FLAC;
    default:
        return false;
    }
}

// A file that cannot be opened or is shorter than four bytes counts as not Ogg.
bool StartsWithOgg(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    char magic[4] = {};
    const bool ogg = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    std::fclose(file);
    return ogg;
}

// stb_vorbis sizes the vendor text and the comment list from the comment
// header's 32-bit fields without checking them (a length near 2^31 wraps
// to a negative size; a large one is allocated and filled byte by byte).
// The first stream's comment packet is assembled from its Ogg pages and
// every length checked against the bytes the packet holds.
bool VorbisCommentsPlausible(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // Holds the packet being assembled. It is emptied after the identification packet, so at the
    // end it holds the comment packet alone.
    std::vector<unsigned char> packet;
    int packets = 0;
    uint32_t serial = 0;
    // The loop ends when the second packet is complete, on a short or malformed page, or after
    // 1024 pages, which bounds the work on a file that never completes it.
    bool first = true, done = false, ok = true;
    // The identification and comment packets lie in the first pages.
    for (int page = 0; page < 1024 && !done && ok; page++)
    {
        unsigned char header[27];
        if (std::fread(header, 1, 27, file) != 27 || std::memcmp(header, "OggS", 4) != 0)
        {
            ok = false;
            break;
        }
        const uint32_t pageSerial = header[14] | header[15] << 8 | header[16] << 16 |
                                    static_cast<uint32_t>(header[17]) << 24;
        unsigned char segments[255];
        const int count = header[26];
        if (std::fread(segments, 1, count, file) != static_cast<size_t>(count))
        {
            ok = false;
            break;
        }
        // The first page decides which stream is followed; pages with another serial number are
        // still read, to stay aligned on page boundaries, but add nothing.
        if (first)
            serial = pageSerial;
        first = false;
        // Ogg cuts a packet into segments of 255 bytes, and a shorter one ends it. A packet of 600
        // bytes has segments 255, 255 and 90; one of exactly 255 bytes has 255 and then 0. A
        // packet may run on into the next page, which is why packet outlives this loop.
        for (int i = 0; i < count && !done; i++)
        {
            const size_t at = packet.size();
            packet.resize(at + segments[i]);
            if (segments[i] > 0 &&
                std::fread(packet.data() + at, 1, segments[i], file) != segments[i])
            {
                ok = false;
                break;
            }
            if (pageSerial != serial)
                packet.resize(at); // another stream's bytes
            if (segments[i] < 255 && pageSerial == serial)
            {
                packets++;
                if (packets == 2)
                    done = true;
                else
                    packet.clear();
            }
        }
    }
    std::fclose(file);
    // Seven bytes of packet type and signature and four of vendor length are the least the reads
    // below start from.
    if (!ok || !done || packet.size() < 7 + 4 || std::memcmp(packet.data(), "\x03vorbis", 7) != 0)
        return false;
    size_t pos = 7;
    // Reads a little-endian 32-bit value and advances pos. pos never passes the packet's size, so
    // the subtractions here and below cannot wrap.
    auto read32 = [&](uint32_t& value)
    {
        if (packet.size() - pos < 4)
            return false;
        value = packet[pos] | packet[pos + 1] << 8 | packet[pos + 2] << 16 |
                static_cast<uint32_t>(packet[pos + 3]) << 24;
        pos += 4;
        return true;
    };
    uint32_t length = 0;
    if (!read32(length) || length > packet.size() - pos)
        return false;
    pos += length;
    uint32_t comments = 0;
    // Each comment needs at least its own four length bytes, so 40 remaining bytes allow no more
    // than 10 comments. This also bounds the loop that follows.
    if (!read32(comments) || comments > (packet.size() - pos) / 4)
        return false;
    for (uint32_t i = 0; i < comments; i++)
        if (!read32(length) || length > packet.size() - pos)
            return false;
        else
            pos += length;
    return true;
}

// Opens path with the one decoder that type names: 1 WAV or AIFF, 2 MPEG, 3 FLAC, 4 Ogg Vorbis. On
// failure it returns null, has released whatever it opened and leaves the outputs untouched. On
// success the caller owns the handle and must pass it to CloseHandle.
DecoderHandle* TryOpen(int type, const char* path, int* channels, int* frames, int* rate)
{
    if (type == 4)
    {
        // Has to come before stb_vorbis opens the file, since opening is what parses the comment
        // header.
        if (!VorbisCommentsPlausible(path))
            return nullptr;
        int error = 0;
        stb_vorbis* vorbis = stb_vorbis_open_filename(path, &error, nullptr);
        if (!vorbis)
            return nullptr;
        const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
        // The rate is unsigned in stb_vorbis and is stored as an int below, so larger values are
        // turned away. Later code divides by the channel count and relies on it being positive.
        if (info.channels <= 0 || info.sample_rate <= 0 || info.sample_rate > INT32_MAX)
        {
            stb_vorbis_close(vorbis);
            return nullptr;
        }
        auto* handle = new (std::nothrow) DecoderHandle;
        if (!handle)
        {
            stb_vorbis_close(vorbis);
            return nullptr;
        }
        handle->vorbis = vorbis;
        handle->channels = info.channels;
        *channels = info.channels;
        *rate = static_cast<int>(info.sample_rate);
        *frames = ClampFrames(stb_vorbis_stream_length_in_samples(vorbis));
        return handle;
    }
    // An Ogg stream is never a WAV, AIFF, MPEG or FLAC container; libsndfile
    // is not asked, as it leaks on Ogg streams it cannot open.
    if (StartsWithOgg(path))
        return nullptr;
    if (!SndfileLibrary().Load())
        return nullptr;
    SF_INFO info{};
    SNDFILE* sound = Sf.sf_open(path, SFM_READ, &info);
    if (!sound)
        return nullptr;
    // libsndfile recognises a file by its content, not by the requested type, so a FLAC file named
    // .wav opens here under type 1 and is refused. OpenAudio then reaches it under type 3 and
    // reports the real type.
    if (!ContainerMatches(type, info.format) || info.channels <= 0 || info.samplerate <= 0)
    {
        Sf.sf_close(sound);
        return nullptr;
    }
    auto* handle = new (std::nothrow) DecoderHandle;
    double* scratch = static_cast<double*>(
        std::malloc(sizeof(double) * static_cast<size_t>(kChunkFrames) * info.channels));
    // Either allocation may have failed; delete and free both accept null, so one exit serves both
    // cases.
    if (!handle || !scratch)
    {
        delete handle;
        std::free(scratch);
        Sf.sf_close(sound);
        return nullptr;
    }
    handle->sound = sound;
    handle->channels = info.channels;
    handle->readShorts = IsIntegerCode(info.format);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // A 16-bit sample s arrives as s / 32768, and an 8-bit one as s / 128, which is the same as
    // its 16-bit form times 2^-15. Codes of 24 and 32 bits carry more bits than that and must go
    // through the 16-bit path to give equal results.
    handle->exactAsFloat =
        handle->readShorts && subtype != SF_FORMAT_PCM_24 && subtype != SF_FORMAT_PCM_32;
    handle->scratch = scratch;
    *channels = info.channels;
    *rate = info.samplerate;
    *frames = ClampFrames(info.frames);
    return handle;
}

// Moves to an absolute frame of the file. False for a null handle, a negative frame or a position
// the decoder does not reach.
bool SeekHandle(DecoderHandle* handle, int frame)
{
    if (!handle || frame < 0)
        return false;
    if (handle->sound)
        return Sf.sf_seek(handle->sound, frame, SEEK_SET) == frame;
    if (handle->vorbis)
        return stb_vorbis_seek(handle->vorbis, static_cast<unsigned>(frame)) != 0;
    return false;
}

// Reads up to frames frames, with all of the file's channels interleaved, so out needs room for
// frames × handle->channels shorts. Returns whole frames, not samples, and 0 at the end or on an
// error.
int ReadHandle(DecoderHandle* handle, int frames, short* out)
{
    if (!handle || frames <= 0)
        return 0;
    const int channels = handle->channels;
    if (handle->vorbis)
    {
        // stb_vorbis takes the room as a count of shorts but returns frames per channel. The
        // product is formed in 64 bits because it can pass the int range.
        const int64_t shorts = static_cast<int64_t>(frames) * channels;
        if (shorts > INT32_MAX)
            return 0;
        const int got = stb_vorbis_get_samples_short_interleaved(handle->vorbis, channels, out,
                                                                 static_cast<int>(shorts));
        return got > 0 ? got : 0;
    }
    if (handle->readShorts)
    {
        const sf_count_t got = Sf.sf_readf_short(handle->sound, out, frames);
        return got > 0 ? static_cast<int>(got) : 0;
    }
    int done = 0;
    while (done < frames)
    {
        // scratch holds 4096 frames, so a request for 10000 is read as 4096, 4096 and 1808.
        const int want = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        const sf_count_t got = Sf.sf_readf_double(handle->sound, handle->scratch, want);
        if (got <= 0)
            break;
        const int64_t n = static_cast<int64_t>(got) * channels;
        short* to = out + static_cast<int64_t>(done) * channels;
        for (int64_t i = 0; i < n; i++)
            to[i] = DoubleToInt16(handle->scratch[i]);
        done += static_cast<int>(got);
        // A short read is taken as the end of the data, which saves another call.
        if (got < want)
            break;
    }
    return done;
}

void CloseHandle(DecoderHandle* handle)
{
    if (!handle)
        return;
    if (handle->sound)
        Sf.sf_close(handle->sound);
    if (handle->vorbis)
        stb_vorbis_close(handle->vorbis);
    std::free(handle->scratch);
    delete handle;
}

// A file written under a hidden temporary name beside the target and moved
// over it only when complete.
class TempTarget
{
public:
    // Creates the temporary file at once; Descriptor() is negative if that failed. The file lies
    // in the target's own folder because rename can replace a file only within one file system.
    explicit TempTarget(const std::string& target) : m_target(target)
    {
        static int counter = 0;
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
        for (int attempt = 0; attempt < 100; attempt++)
        {
            // The process id and a running counter keep names apart between processes and between
            // saves. The leaf is cut to 100 bytes so that the additions are less likely to exceed
            // the limit on name length.
            m_path = folder + "/." + leaf.substr(0, 100) + ".tmp-" + std::to_string(getpid()) +
                     "-" + std::to_string(counter++);
            // O_EXCL makes the call fail if the name exists, so another file is never overwritten.
            // Only that failure is worth a new name; others, such as a missing folder, end the
            // loop.
            m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
    }
    ~TempTarget()
    {
        if (m_fd >= 0)
            close(m_fd);
        // -1 means that no file was created, so there is nothing to remove. After a Commit that
        // failed, the descriptor is -2 and the temporary file is still deleted.
        if (!m_committed && m_fd != -1)
            unlink(m_path.c_str());
    }
    int Descriptor() const { return m_fd; }
    bool Commit()
    {
        // The data is flushed to disk before the rename, so that the target's name does not come
        // to stand for contents that were not yet written.
        if (m_fd < 0 || fsync(m_fd) != 0)
            return false;
        const int fd = m_fd;
        // Marks the descriptor as given up before close is tried, because the destructor must not
        // close the same number a second time, even if close reports an error.
        m_fd = -2;
        if (close(fd) != 0)
            return false;
        m_committed = rename(m_path.c_str(), m_target.c_str()) == 0;
        return m_committed;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

AudioBufferFloat::AudioBufferFloat() = default;

AudioBufferFloat::AudioBufferFloat(const char* path, int targetRate, int startFrame, int frameCount)
{
    SetTo(path, targetRate, startFrame, frameCount);
}

// Copies from source, which must hold frames × channels floats; a null source leaves silence. The
// overload with the pointer first borrows the caller's buffer instead.
AudioBufferFloat::AudioBufferFloat(int frames, int channels, int rate, float* source)
{
    SetTo(frames, channels, rate);
    if (source && m_samples)
        std::memcpy(m_samples, source, sizeof(float) * static_cast<size_t>(SampleCount()));
}

// Borrows samples without copying: the caller keeps ownership and must keep the buffer alive while
// this clip uses it. ReleaseSamples does not free it.
AudioBufferFloat::AudioBufferFloat(float* samples, int frames, int channels, int rate)
    : m_samples(samples), m_sourceSampleRate(rate), m_sourceFrameCount(frames), m_sampleRate(rate),
      m_frameCount(frames), m_channelCount(channels), m_ownsSamples(false)
{
}

// Copies the samples into a new allocation, so the two clips can be changed apart from each other,
// even when the other one borrows its buffer.
AudioBufferFloat::AudioBufferFloat(const AudioBufferFloat& other)
    : m_sourceSampleRate(other.m_sourceSampleRate), m_sourceFrameCount(other.m_sourceFrameCount),
      m_sampleRate(other.m_sampleRate), m_frameCount(other.m_frameCount),
      m_channelCount(other.m_channelCount), m_status(other.m_status), m_errorText(other.m_errorText)
{
    if (!other.m_samples)
        return;
    const int32_t n = other.SampleCount();
    m_samples =
        static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n > 0 ? n : 1)));
    if (!m_samples)
    {
        // An empty clip rather than one whose counts promise samples.
        m_frameCount = m_sourceFrameCount = 0;
        m_status = kStatusFailed;
        m_errorText = "Not enough memory";
        return;
    }
    m_capacity = n;
    if (n > 0)
        std::memcpy(m_samples, other.m_samples, sizeof(float) * static_cast<size_t>(n));
}

AudioBufferFloat::~AudioBufferFloat()
{
    ReleaseSamples();
    ResetFilters();
}

// Samples over all channels, so 1000 stereo frames give 2000. The product is formed in 64 bits and
// limited to the int range; negative or zero dimensions give 0.
int32_t AudioBufferFloat::SampleCount() const
{
    if (m_frameCount <= 0 || m_channelCount <= 0)
        return 0;
    const int64_t n = static_cast<int64_t>(m_frameCount) * m_channelCount;
    return n > kMaxSamples ? static_cast<int32_t>(kMaxSamples) : static_cast<int32_t>(n);
}

// Drops the buffer and frees it only if owned. The counts stay as they are, so each caller must
// set new ones or be finished with the object.
void AudioBufferFloat::ReleaseSamples()
{
    if (m_ownsSamples)
        std::free(m_samples);
    m_samples = nullptr;
    m_ownsSamples = true;
    m_capacity = 0;
}

void AudioBufferFloat::Fail(int32_t status, const char* text)
{
    m_status = status;
    m_errorText = text;
}

// Makes a silent clip of the given size. The old samples are released before the new ones are
// allocated, so a failure here leaves an empty clip, unlike a failed load from a file.
void AudioBufferFloat::SetTo(int frames, int channels, int rate)
{
    m_status = kStatusOK;
    m_errorText = "";
    std::memset(m_history, 0, sizeof(m_history));
    ReleaseSamples();
    const int64_t n = frames > 0 && channels > 0 ? static_cast<int64_t>(frames) * channels : 0;
    if (n > kMaxSamples)
    {
        m_frameCount = m_sourceFrameCount = 0;
        m_channelCount = channels;
        m_sampleRate = m_sourceSampleRate = rate;
        Fail(kStatusFailed, "Not enough memory");
        return;
    }
    // calloc gives zeros, which are silence. An empty clip still gets room for one float, so
    // m_samples is null only when memory ran out.
    m_samples = static_cast<float*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(float)));
    if (!m_samples)
    {
        frames = 0;
        Fail(kStatusFailed, "Not enough memory");
    }
    else
        m_capacity = n;
    m_frameCount = m_sourceFrameCount = frames;
    m_sampleRate = m_sourceSampleRate = rate;
    m_channelCount = channels;
}

// Loads at most two channels of a file, converted to targetRate if that is positive and differs
// from the file's rate. Everything is decoded first and the members are replaced at the end, so a
// missing file, an unknown format or a lack of memory leaves the earlier samples in place and only
// reports the failure.
void AudioBufferFloat::SetTo(const char* path, int targetRate, int startFrame, int frameCount)
{
    m_status = kStatusOK;
    m_errorText = "";
    if (!path || !PFile::FileExists(path))
    {
        Fail(kStatusFileMissing, "File does not exist");
        return;
    }
    void* opened = nullptr;
    int fileChannels = 0, claimed = 0, rate = 0;
    m_fileType = OpenAudio(path, &opened, &fileChannels, &claimed, &rate);
    if (m_fileType == kAudioFileNone)
    {
        // Without libsndfile only Ogg Vorbis files open: say what the others need.
        const char* ext = ExtensionOf(path);
        bool needsSndfile = false;
        for (const char* name : {"wav", "wave", "aif", "aiff", "mp3", "flac"})
            needsSndfile = needsSndfile || ExtensionIs(ext, name);
        const char* missing = needsSndfile && !SndfileLibrary().Load() ? SndfileLibrary().Error()
                                                                       : nullptr;
        Fail(kStatusFailed, missing != nullptr ? missing : "Unsupported audio format");
        return;
    }
    auto* handle = static_cast<DecoderHandle*>(opened);
    // Files with more than two channels keep their first two. fileChannels still describes what
    // the decoder delivers, and channels what the clip stores.
    const int channels = fileChannels < 2 ? fileChannels : 2;
    // A claimed count is only a claim: samples go into a buffer that grows
    // with what the decoder delivers, and frames × channels stays an int.
    if (claimed > kMaxSamples / channels)
        claimed = static_cast<int>(kMaxSamples / channels);
    const int start = startFrame > 0 ? startFrame : 0;
    // A frameCount of 0 or below, or one past the file's length, means the whole length.
    int requested = frameCount > 0 && frameCount < claimed ? frameCount : claimed;
    bool seekOK = true;
    if (start > 0)
        seekOK = SeekHandle(handle, start);
    // A failed seek delivers nothing, and the clip ends up empty instead of holding audio from the
    // wrong place.
    if (!seekOK)
        requested = 0;

    // Mono and stereo files of 16 bits or fewer are read as floats straight
    // into the clip's buffer: the same values as s × 2^-15, in one pass.
    const bool direct = handle->sound && handle->exactAsFloat && fileChannels <= 2;
    short* work = direct ? nullptr
                         : static_cast<short*>(std::malloc(
                               sizeof(short) * static_cast<size_t>(kChunkFrames) * fileChannels));
    // A load without rate conversion cannot fail after decoding starts, so
    // an owned buffer with room for the file's length takes the samples.
    const bool converting = targetRate > 0 && targetRate != rate;
    // A reused buffer has room for every claimed frame, so neither realloc below ever runs on it.
    // That matters: moving it would leave m_samples pointing at freed memory.
    const bool reuse = !converting && m_ownsSamples && m_samples &&
                       m_capacity >= static_cast<int64_t>(claimed) * channels;
    float* samples = reuse ? m_samples : nullptr;
    int64_t capacity = reuse ? claimed : 0;
    int delivered = 0;
    bool noMemory = !direct && work == nullptr;
    while (!noMemory && delivered < requested)
    {
        if (delivered >= capacity)
        {
            // libsndfile bounds a WAV or AIFF file's count by the bytes it
            // holds, so that count is taken at once; other decoders' counts
            // come from headers alone and the buffer grows as frames arrive.
            int64_t grown = capacity < 65536 ? 65536 : capacity * 2;
            // Without a known count, 200000 frames grow through 65536 and 131072 to 200000, since
            // the last doubling is cut to the request. A WAV or AIFF file gets all 200000 at once.
            if (capacity == 0 && m_fileType == kAudioFileWAV)
                grown = requested;
            if (grown > requested)
                grown = requested;
            auto* more = static_cast<float*>(
                std::realloc(samples, sizeof(float) * static_cast<size_t>(grown) * channels));
            // When realloc fails the old block is still valid and still in samples, so it can be
            // freed on the way out.
            if (!more)
            {
                noMemory = true;
                break;
            }
            samples = more;
            capacity = grown;
        }
        int want = requested - delivered;
        if (want > capacity - delivered)
            want = static_cast<int>(capacity - delivered);
        float* to = samples + static_cast<int64_t>(delivered) * channels;
        int got = 0;
        if (direct)
        {
            const sf_count_t read = Sf.sf_readf_float(handle->sound, to, want);
            got = read > 0 ? static_cast<int>(read) : 0;
        }
        else
        {
            // work holds 4096 frames of all file channels; the direct path has no such limit, as
            // it writes into the clip's buffer.
            if (want > kChunkFrames)
                want = kChunkFrames;
            got = ReadHandle(handle, want, work);
            // The first two channels of each frame, s × 2^-15.
            for (int f = 0; f < got; f++)
                for (int c = 0; c < channels; c++)
                    to[f * channels + c] = work[f * fileChannels + c] * 0.000030517578f;
        }
        if (got <= 0)
            break;
        delivered += got;
        if (got < want)
            break;
    }
    std::free(work);

    // Frames the decoder did not deliver (after a seek, or a partial read)
    // hold 0.0 up to the file's length, when the file really is that long.
    int frames = delivered;
    if (!noMemory && delivered < claimed)
    {
        // Loading a 1000-frame file from frame 900 delivers 100 frames; 900 + 100 reaches 1000, so
        // the clip gets 1000 frames, the last 900 of them silent.
        bool reachesClaim = seekOK && static_cast<int64_t>(start) + delivered >= claimed;
        if (!reachesClaim && seekOK && delivered == requested)
        {
            // The request ended before the claimed length, so the last claimed frame is read as
            // proof. If that works, 200 frames asked of a 1000-frame file give 1000 frames with
            // 800 silent; if not, the clip holds the 200. The array has room for one frame of up
            // to 256 channels.
            short probe[2 * 256];
            reachesClaim = fileChannels <= 256 && SeekHandle(handle, claimed - 1) &&
                           ReadHandle(handle, 1, probe) == 1;
        }
        if (reachesClaim)
            frames = claimed;
    }
    // An empty file still gets a buffer, as every loaded clip has one.
    if (!noMemory && (frames > capacity || !samples))
    {
        auto* more = static_cast<float*>(std::realloc(
            samples, sizeof(float) * static_cast<size_t>(frames > 0 ? frames : 1) * channels));
        if (more)
        {
            samples = more;
            capacity = frames;
        }
        else
            noMemory = true;
    }
    // malloc and realloc do not clear memory and a reused buffer holds old audio, so the
    // undelivered tail is zeroed here.
    if (!noMemory && frames > delivered)
        std::memset(samples + static_cast<int64_t>(delivered) * channels, 0,
                    sizeof(float) * static_cast<size_t>(frames - delivered) * channels);
    CloseAudio(m_fileType, handle);

    // Conversion covers the silent tail as well, so the clip's duration stays that of the file.
    // samples is never the clip's own buffer here, because reuse is ruled out when converting, and
    // so it may be freed.
    if (!noMemory && converting)
    {
        int produced = 0;
        float* converted =
            channels == 2
                ? ::ResampleFloatStereoInterleaved(samples, frames, static_cast<float>(rate),
                                                   static_cast<float>(targetRate), produced)
                : ::ResampleFloatMono(samples, frames, static_cast<float>(rate),
                                      static_cast<float>(targetRate), produced);
        if (converted)
        {
            std::free(samples);
            samples = converted;
            frames = produced;
            capacity = produced;
        }
        else
            noMemory = true;
    }
    if (noMemory)
    {
        // A reused buffer still belongs to the clip and must not be freed.
        if (!reuse)
            std::free(samples);
        Fail(kStatusFailed, "Not enough memory");
        return;
    }
    if (!reuse)
    {
        ReleaseSamples();
        m_samples = samples;
        m_ownsSamples = true;
        // Capacity counts samples, not frames, and may be larger than the clip, which lets a later
        // load reuse the buffer.
        m_capacity = static_cast<int64_t>(capacity > frames ? capacity : frames) * channels;
    }
    std::memset(m_history, 0, sizeof(m_history));
    m_channelCount = channels;
    // The source count and rate describe the file before conversion; m_frameCount and m_sampleRate
    // describe the samples held now.
    m_sourceFrameCount = claimed;
    m_sourceSampleRate = rate;
    m_frameCount = frames;
    m_sampleRate = targetRate > 0 ? targetRate : rate;
}

// Chooses a decoder by extension, falls back on the others, and returns the type that really
// opened the file. The outputs are written only on success, and the handle must then go back
// through CloseAudio with that type.
AudioBufferFloat::AudioFileType AudioBufferFloat::OpenAudio(const char* path, void** handle,
                                                            int* channels, int* frames, int* rate)
{
    if (!path || !handle || !channels || !frames || !rate)
        return kAudioFileNone;
    const char* ext = ExtensionOf(path);
    int asked = 0;
    if (ExtensionIs(ext, "wav") || ExtensionIs(ext, "wave") || ExtensionIs(ext, "aif") ||
        ExtensionIs(ext, "aiff"))
        asked = 1;
    else if (ExtensionIs(ext, "mp3"))
        asked = 2;
    else if (ExtensionIs(ext, "flac"))
        asked = 3;
    else if (ExtensionIs(ext, "ogg"))
        asked = 4;
    // An extension outside the list is refused without looking at the file's content.
    if (asked == 0)
        return kAudioFileNone;

    // The named decoder first; when it fails, the others in type order.
    bool fallBack[5] = {};
    bool fallBackStarted = false;
    // An MP3 file named x.flac goes like this: type 3 is tried and fails, types 1, 2 and 4 are
    // marked, 1 fails and is cleared, and 2 opens. Each failure takes one type out, so the loop
    // ends after at most four tries.
    for (;;)
    {
        int type = 0;
        for (int t = 1; t <= 4 && type == 0; t++)
            if (t == asked || fallBack[t])
                type = t;
        if (type == 0)
            return kAudioFileNone;
        int c = 0, f = 0, r = 0;
        DecoderHandle* opened = TryOpen(type, path, &c, &f, &r);
        if (opened)
        {
            *handle = opened;
            *channels = c;
            *frames = f;
            *rate = r;
            return static_cast<AudioFileType>(type);
        }
        if (type == asked)
            asked = 0;
        if (!fallBackStarted)
        {
            for (int t = 1; t <= 4; t++)
                fallBack[t] = t != type;
            fallBackStarted = true;
        }
        else
            fallBack[type] = false;
    }
}

void AudioBufferFloat::SeekToFrame(AudioFileType type, void* handle, int frame)
{
    if (type >= kAudioFileWAV && type <= kAudioFileOggVorbis)
        SeekHandle(static_cast<DecoderHandle*>(handle), frame);
}

// out needs room for frames × the file's channel count, which can be more than the two channels a
// loaded clip keeps.
int AudioBufferFloat::ReadInt16Frames(AudioFileType type, void* handle, int frames, short* out)
{
    if (type < kAudioFileWAV || type > kAudioFileOggVorbis || !out)
        return 0;
    return ReadHandle(static_cast<DecoderHandle*>(handle), frames, out);
}

// kAudioFileNone is ignored, so the result of a failed OpenAudio may be passed on.
void AudioBufferFloat::CloseAudio(AudioFileType type, void* handle)
{
    if (type >= kAudioFileWAV && type <= kAudioFileOggVorbis)
        CloseHandle(static_cast<DecoderHandle*>(handle));
}

void AudioBufferFloat::Clear()
{
    if (m_samples)
        std::memset(m_samples, 0, sizeof(float) * static_cast<size_t>(SampleCount()));
}

// Overwrites the start of the clip with count samples, not frames, limited to the clip's size.
// Samples after them keep their values, and m_frameCount does not change. The source may overlap
// the clip's buffer, hence memmove.
void AudioBufferFloat::CopyFrom(const float* source, int count)
{
    const int32_t n = SampleCount();
    if (count > n)
        count = n;
    if (!source || !m_samples || count <= 0)
        return;
    std::memmove(m_samples, source, sizeof(float) * static_cast<size_t>(count));
    // The division is protected by the checks above: a positive count implies a positive channel
    // count.
    m_sourceFrameCount = count / m_channelCount;
}

// Writes a 32-bit float WAV file and returns 0, or -1 on any failure. The samples go to a
// temporary file, so a failed save leaves an existing file at path as it was; each early return
// lets the destructor of temp delete the partial file.
int AudioBufferFloat::Save(const char* path) const
{
    if (!path || m_channelCount <= 0 || m_sampleRate <= 0 || !SndfileLibrary().Load())
        return -1;
    TempTarget temp(path);
    if (temp.Descriptor() < 0)
        return -1;
    SF_INFO info{};
    info.samplerate = m_sampleRate;
    info.channels = m_channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // SF_FALSE leaves the descriptor open when libsndfile closes, because Commit still has to sync
    // and close it.
    SNDFILE* sound = Sf.sf_open_fd(temp.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!sound)
        return -1;
    // Has to precede the first write, while the header can still change.
    Sf.sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    bool ok = true;
    if (m_frameCount > 0 && m_samples)
        ok = Sf.sf_writef_float(sound, m_samples, m_frameCount) == m_frameCount;
    // Closing completes the header with the final sizes, so it must succeed before the file is
    // committed.
    if (Sf.sf_close(sound) != 0)
        ok = false;
    return ok && temp.Commit() ? 0 : -1;
}

namespace
{

// Truncation toward zero within the symmetric limits; NaN gives 0 and
// infinities the limits, with no out-of-range cast.
inline int32_t ToLimited(double product, double limit)
{
    // Only NaN differs from itself. It has to be caught first, since it would pass both limit
    // tests and reach the cast.
    if (!(product == product))
        return 0;
    if (product >= limit)
        return static_cast<int32_t>(limit);
    if (product <= -limit)
        return -static_cast<int32_t>(limit);
    return static_cast<int32_t>(product);
}

} // namespace

// Scales by 32767 and truncates: 0.5 gives 16383, -0.5 gives -16383, and -1.0 gives -32767, so
// -32768 is never produced. count is in samples; 0, a negative value or one that is too large
// means the whole clip, and out must have room for that.
void AudioBufferFloat::ConvertTo16BitPCM(short* out, int count) const
{
    if (count <= 0 || count > SampleCount())
        count = SampleCount();
    if (!out || !m_samples)
        return;
    for (int i = 0; i < count; i++)
        out[i] = static_cast<short>(ToLimited(m_samples[i] * 32767.0f, 32767.0));
}

void AudioBufferFloat::ConvertTo24BitPCM(unsigned char* out, int count) const
{
    if (count <= 0 || count > SampleCount())
        count = SampleCount();
    if (!out || !m_samples)
        return;
    for (int i = 0; i < count; i++)
    {
        const int32_t v = ToLimited(m_samples[i] * 8388607.0f, 8388607.0);
        out[3 * i] = static_cast<unsigned char>(v & 0xFF);
        out[3 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        out[3 * i + 2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    }
}

void AudioBufferFloat::ConvertTo32BitPCM(int* out, int count) const
{
    if (count <= 0 || count > SampleCount())
        count = SampleCount();
    if (!out || !m_samples)
        return;
    // The product is formed in double because a float cannot hold 2147483647 and would round it up
    // to 2^31, one past the int range.
    for (int i = 0; i < count; i++)
        out[i] = ToLimited(static_cast<double>(m_samples[i]) * 2147483647.0, 2147483647.0);
}

// Compares size and samples exactly, but not the sample rate. 0.0 equals -0.0, while a NaN equals
// nothing, so a clip that holds one differs even from itself. Two empty clips with buffers and
// equal dimensions are the same.
bool AudioBufferFloat::IsSameAs(const AudioBufferFloat& other) const
{
    if (!m_samples || !other.m_samples || m_frameCount != other.m_frameCount ||
        m_channelCount != other.m_channelCount)
        return false;
    const int32_t n = SampleCount();
    for (int32_t i = 0; i < n; i++)
        if (!(m_samples[i] == other.m_samples[i]))
            return false;
    return true;
}

// Checks four samples only: false proves a difference, while true means just that none was found
// at those places.
bool AudioBufferFloat::IsSameAsQuick(const AudioBufferFloat& other) const
{
    if (!m_samples || !other.m_samples || m_frameCount != other.m_frameCount ||
        m_channelCount != other.m_channelCount)
        return false;
    const int32_t n = SampleCount();
    if (n <= 3)
        return IsSameAs(other);
    // For 10 samples these are 0, 5, 3 and 9. With 4 samples they are 0, 2, 1 and 3, which is
    // already all of them.
    const int32_t at[4] = {0, n / 2, n / 3, n - 1};
    for (int32_t i : at)
        if (!(m_samples[i] == other.m_samples[i]))
            return false;
    return true;
}
