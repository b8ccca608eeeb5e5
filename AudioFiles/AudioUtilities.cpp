/*
 * Turns raw bytes into audio values and back, with plain functions that share no state. The
 * integer readers on descriptors and streams go through one little-endian assembler, while the
 * buffer functions swap, interleave or mix samples in loops that check their pointers first. BLoad
 * and BSave move whole files through PFile. The last part maps between WAVE 'fmt ' records and the
 * program's own audio formats, with one shared helper deriving the block size and byte rate, and
 * compares media formats at a strict and a loose level.
 */
#include "AudioUtilities.h"
#include "AudioFormat.h"
#include "MediaFormat.h"
#include "PFile.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The text must hold at least four readable characters. "RIFF" gives 0x46464952. Going through
// unsigned char keeps a byte of 0x80 or more from sign-extending over the other three.
uint32_t make_fourcc(const char* text)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return value;
}

// Bits above the low 32 are dropped by the cast before the swap, so 0x11223344 gives 0x44332211
// however wide unsigned long is.
uint32_t HostToBigEndian32(unsigned long value)
{
    return __builtin_bswap32(static_cast<uint32_t>(value));
}

uint16_t HostToBigEndian16(unsigned short value)
{
    return __builtin_bswap16(static_cast<uint16_t>(value));
}

namespace
{

// Takes at most 8 bytes; 0x34 0x12 gives 0x1234. Each byte is widened to 64 bits before the shift,
// because shifting an int by 32 or more is undefined.
uint64_t Little(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; i++)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// Makes a single read call. If it delivers fewer bytes than asked, the rest stay zero and count as
// high bytes, so 3 bytes out of 8 still give the value of those 3. A result of 0 can mean a stored
// zero, the end of the file or an error.
uint64_t ReadFd(int fd, int count)
{
    unsigned char bytes[8] = {};
    if (fd < 0 || read(fd, bytes, static_cast<size_t>(count)) <= 0)
        return 0;
    return Little(bytes, count);
}

// The stream counterpart of ReadFd, with the same zero filling after a short read. count must not
// exceed 8, the size of the local array.
uint64_t ReadStream(FILE* file, int count)
{
    unsigned char bytes[8] = {};
    if (file == nullptr || std::fread(bytes, 1, static_cast<size_t>(count), file) == 0)
        return 0;
    return Little(bytes, count);
}

} // namespace

// The 32-bit reader takes 8 bytes: callers rely on the file position it leaves.
uint64_t ReadLSB32(int fd)
{
    return ReadFd(fd, 8);
}
uint32_t ReadLSB16(int fd)
{
    return static_cast<uint32_t>(ReadFd(fd, 2));
}
uint32_t ReadLSB8(int fd)
{
    return static_cast<uint32_t>(ReadFd(fd, 1));
}
uint64_t ReadLSB32_(FILE* file)
{
    return ReadStream(file, 8);
}
uint32_t ReadLSB16_(FILE* file)
{
    return static_cast<uint32_t>(ReadStream(file, 2));
}
uint32_t ReadLSB8_(FILE* file)
{
    return static_cast<uint32_t>(ReadStream(file, 1));
}

// count is in samples, so 2 * count bytes are touched. Both bytes are fetched before either is
// stored, which is what lets src and dst be the same buffer.
void ConvertBufferEndianness16(void* src, void* dst, int count)
{
    if (src == nullptr || dst == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    for (int i = 0; i < count; i++)
    {
        unsigned char a = in[2 * i], b = in[2 * i + 1];
        out[2 * i] = b;
        out[2 * i + 1] = a;
    }
}

// Only the outer bytes of each 3-byte sample trade places: 01 02 03 becomes 03 02 01. All three
// are read first for the in-place case.
void ConvertBufferEndianness24(void* src, void* dst, int count)
{
    if (src == nullptr || dst == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    for (int i = 0; i < count; i++)
    {
        unsigned char a = in[3 * i], b = in[3 * i + 1], c = in[3 * i + 2];
        out[3 * i] = c;
        out[3 * i + 1] = b;
        out[3 * i + 2] = a;
    }
}

void ConvertBufferEndianness32(void* src, void* dst, int count)
{
    if (src == nullptr || dst == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    for (int i = 0; i < count; i++)
    {
        uint32_t value;
        // Copying through memcpy lets the buffers start at any address, since a direct 32-bit
        // access would need alignment.
        std::memcpy(&value, in + 4 * i, 4);
        value = __builtin_bswap32(value);
        std::memcpy(out + 4 * i, &value, 4);
    }
}

// Works purely as a 16-bit byte swap; no offset is applied to the sample values.
void ConvertUnsignedBigEndianBufferToPCM16(void* src, void* dst, int count)
{
    ConvertBufferEndianness16(src, dst, count);
}

void Interleave_stereo_16_bit(short* dst, int bytes, short* left, short* right)
{
    if (bytes < 4 || dst == nullptr || left == nullptr || right == nullptr)
        return;
    // A stereo frame is 4 bytes and the division rounds down: 10 bytes make 2 frames, and the last
    // 2 bytes of dst stay as they were.
    for (int j = 0; j < bytes / 4; j++)
    {
        dst[2 * j] = left[j];
        dst[2 * j + 1] = right[j];
    }
}

void Deinterleave_stereo_16_bit(short* src, int bytes, short* left, short* right)
{
    if (bytes < 4 || src == nullptr)
        return;
    for (int j = 0; j < bytes / 4; j++)
    {
        if (left != nullptr)
            left[j] = src[2 * j];
        if (right != nullptr)
            right[j] = src[2 * j + 1];
    }
}

void Interleave_quad_16_bit(short* dst, int bytes, short* c0, short* c1, short* c2, short* c3)
{
    if (bytes < 8 || dst == nullptr || !c0 || !c1 || !c2 || !c3)
        return;
    // Each frame takes 8 bytes, one sample from each of the four inputs, and a trailing partial
    // frame is left unwritten.
    for (int j = 0; j < bytes / 8; j++)
    {
        dst[4 * j] = c0[j];
        dst[4 * j + 1] = c1[j];
        dst[4 * j + 2] = c2[j];
        dst[4 * j + 3] = c3[j];
    }
}

void Deinterleave_quad_16_bit(short* src, int bytes, short* c0, short* c1, short* c2, short* c3)
{
    if (bytes < 8 || src == nullptr)
        return;
    // Gathering the outputs in an array lets each one be tested separately, so a caller can
    // extract just the channels it wants by passing null for the others.
    short* outs[4] = {c0, c1, c2, c3};
    for (int j = 0; j < bytes / 8; j++)
    {
        for (int c = 0; c < 4; c++)
        {
            if (outs[c] != nullptr)
                outs[c][j] = src[4 * j + c];
        }
    }
}

void AddInt16Samples(short* dst, short* src, long count)
{
    if (dst == nullptr || src == nullptr || count <= 0)
        return;
    for (long i = 0; i < count; i++)
    {
        // The sum is formed in int, where two shorts cannot overflow: 30000 + 10000 is 40000 and
        // is stored as 32767. The lower limit is symmetric, so even -32768 + 0 is stored as
        // -32767.
        int sum = dst[i] + src[i];
        dst[i] = static_cast<short>(sum > 32767 ? 32767 : (sum < -32767 ? -32767 : sum));
    }
}

int BLoad(const char* path, void** buffer)
{
    if (path == nullptr || buffer == nullptr)
        return 0;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.DoesExist() || !file.IsFile())
        return 0;
    const long long size = file.Size();
    // The size is checked before the allocation, so an empty file or one above the load limit
    // returns 0 without allocating.
    if (size <= 0 || size > PFile::kMaxLoadSize)
        return 0;
    void* data = std::malloc(static_cast<size_t>(size));
    if (data == nullptr)
        return 0;
    const int32_t got = file.ReadAt(0, data, static_cast<int>(size));
    if (got <= 0)
    {
        std::free(data);
        return 0;
    }
    *buffer = data;
    // May be less than the file size after a short read; callers must go by this count and not by
    // the size they expect.
    return got;
}

int BLoad(const char* path, void* buffer, int size)
{
    if (path == nullptr || buffer == nullptr || size <= 0)
        return 0;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.DoesExist() || !file.IsFile())
        return 0;
    const int32_t got = file.ReadAt(0, buffer, size);
    // An empty file and a failed read both come back as 0.
    return got > 0 ? got : 0;
}

int BSave(const char* path, const void* data, int length)
{
    // Null data is accepted only with length 0. In that case the return value is 0 whether or not
    // the save succeeded.
    if (path == nullptr || length < 0 || (length > 0 && data == nullptr))
        return 0;
    return PFile::SaveFile(path, data, length) == 0 ? length : 0;
}

void ReplaceInvalidFilenameCharacters(char* text)
{
    if (text == nullptr)
        return;
    // The loop must stop before the terminator, because strchr also finds the terminating zero of
    // its own string and would match it.
    for (char* p = text; *p != 0; p++)
    {
        if (std::strchr("\"*<>?|", *p) != nullptr)
            *p = '_';
    }
}

const char* AudioChannelWord(int channels)
{
    switch (channels)
    {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 3:
        return "3-channel";
    case 4:
        return "4-channel";
    default:
        return ">4-channel";
    }
}

const char* AudioKindWord(uint32_t kind)
{
    switch (kind)
    {
    case kAudioKindPCM:
        return "PCM";
    case kAudioKindFloat:
        return "float";
    case kAudioKindMuLaw:
        return "u-law";
    case kAudioKindALaw:
        return "a-law";
    case kAudioKindADPCM:
        return "ADPCM";
    default:
        return "unknown";
    }
}

// Media formats

void ConvertWAVEFORMATEXtoAudioFormat(const RIFF_WAVEFORMATEX* in, AudioFormat* out)
{
    if (in == nullptr || out == nullptr)
        return;
    // The tag is a signed field, so 0xFFFE is held as -2; without the cast to unsigned those cases
    // would never match.
    switch (static_cast<uint16_t>(in->formatTag))
    {
    case 1:
    case 0xFFFE:
    case 0xFFFF:
        out->kind = kAudioKindPCM;
        break;
    case 2:
        out->kind = kAudioKindADPCM;
        break;
    case 3:
        out->kind = kAudioKindFloat;
        break;
    case 6:
        out->kind = kAudioKindALaw;
        break;
    case 7:
        out->kind = kAudioKindMuLaw;
        break;
    default:
        out->kind = kAudioKindUnspecified;
        break;
    }
    // These fields are copied even when the tag was not recognised, so a caller has to look at
    // kind to learn whether the coding is known.
    out->channels = in->channels;
    out->bits = static_cast<uint16_t>(in->bitsPerSample);
    out->sampleRate = in->samplesPerSec;
}

namespace
{

// Bits are rounded up to whole bytes per sample: 2 channels of 12 bits give a block of 4 bytes,
// and at 44100 frames a second a byte rate of 176400. The product is taken in 64 bits so that the
// multiplication itself cannot overflow.
void FillWaveFormat(int16_t tag, int channels, int bits, int32_t rate, RIFF_WAVEFORMATEX* out)
{
    out->formatTag = tag;
    out->channels = static_cast<int16_t>(channels);
    out->samplesPerSec = rate;
    out->bitsPerSample = static_cast<int16_t>(bits);
    out->blockAlign = static_cast<int16_t>(channels * ((bits + 7) / 8));
    out->avgBytesPerSec = static_cast<int32_t>(static_cast<int64_t>(rate) * out->blockAlign);
}

} // namespace

void ConvertAudioFormatToWAVEFORMATEX(const AudioFormat* in, RIFF_WAVEFORMATEX* out)
{
    if (in == nullptr || out == nullptr)
        return;
    // Indexed by the AudioFormat kind, so the order must follow the kind values. Kinds 1 and 2
    // share tag 1, kind 4 becomes 7 and kind 5 becomes 6; kind 0 and kinds past the table get tag
    // 0.
    static const int16_t kTags[] = {0, 1, 1, 3, 7, 6, 2};
    const int16_t tag = in->kind < 7 ? kTags[in->kind] : 0;
    FillWaveFormat(tag, in->channels, in->bits, in->sampleRate, out);
}

void ConvertEncodedAudioFormatToWAVEFORMATEX(const EncodedAudioFormat* in, RIFF_WAVEFORMATEX* out)
{
    if (in == nullptr || out == nullptr)
        return;
    int16_t tag = 0;
    // Encodings 6 and 7 both become tag 2, so the difference between them does not survive the
    // conversion. An encoding not listed leaves the tag at 0 while the other fields are still
    // filled.
    switch (in->encoding)
    {
    case 4:
        tag = 7;
        break;
    case 5:
        tag = 6;
        break;
    case 6:
    case 7:
        tag = 2;
        break;
    default:
        break;
    }
    FillWaveFormat(tag, in->channels, in->bits, in->sampleRate, out);
}

namespace
{

// Two records of type 0 do not match even when identical. The range check also means that the
// default branch in both comparisons below can only be encoded video.
bool SameKnownType(const MediaFormat* a, const MediaFormat* b)
{
    return a != nullptr && b != nullptr && a->type == b->type && a->type >= 1 && a->type <= 4;
}

bool IsVideo(const MediaFormat* f)
{
    return f->type == kMediaRawVideo || f->type == kMediaEncodedVideo;
}

} // namespace

bool AreSameMediaFormats(const MediaFormat* a, const MediaFormat* b)
{
    if (!SameKnownType(a, b))
        return false;
    switch (a->type)
    {
    case kMediaRawAudio:
        return a->rawAudio.kind == b->rawAudio.kind &&
               a->rawAudio.channels == b->rawAudio.channels &&
               a->rawAudio.bits == b->rawAudio.bits &&
               a->rawAudio.sampleRate == b->rawAudio.sampleRate;
    case kMediaRawVideo:
        return a->rawVideo.pixelFormat == b->rawVideo.pixelFormat &&
               a->rawVideo.width == b->rawVideo.width && a->rawVideo.height == b->rawVideo.height;
    case kMediaEncodedAudio:
        // Channels, bits and sample rate play no part for encoded audio, unlike the raw case.
        return a->encodedAudio.encoding == b->encodedAudio.encoding;
    default:
        return a->encodedVideo.codec[0] == b->encodedVideo.codec[0] &&
               a->encodedVideo.codec[1] == b->encodedVideo.codec[1] &&
               a->encodedVideo.width == b->encodedVideo.width &&
               a->encodedVideo.height == b->encodedVideo.height;
    }
}

// Compares the type and main coding only: PCM at 44100 and PCM at 48000 match here but not in
// AreSameMediaFormats.
bool AreSameBasicMediaFormats(const MediaFormat* a, const MediaFormat* b)
{
    if (!SameKnownType(a, b))
        return false;
    switch (a->type)
    {
    case kMediaRawAudio:
        return a->rawAudio.kind == b->rawAudio.kind;
    case kMediaRawVideo:
        return a->rawVideo.pixelFormat == b->rawVideo.pixelFormat;
    case kMediaEncodedAudio:
        return a->encodedAudio.encoding == b->encodedAudio.encoding;
    default:
        return a->encodedVideo.codec[0] == b->encodedVideo.codec[0];
    }
}

// The two types may differ, so a raw picture can match an encoded one.
bool AreSameVideoSize(const MediaFormat* a, const MediaFormat* b)
{
    if (a == nullptr || b == nullptr || !IsVideo(a) || !IsVideo(b))
        return false;
    // Raw and encoded video keep width and height at the same place.
    return a->rawVideo.width == b->rawVideo.width && a->rawVideo.height == b->rawVideo.height;
}

int64_t RawImageSize(const MediaFormat* format)
{
    if (format == nullptr || !IsVideo(format))
        return 0;
    int64_t bytesPerPixel = 4;
    // Encoded video is read through rawVideo as well, which works because both structures begin
    // with the same three fields. A pixel format not listed counts as 4 bytes.
    switch (format->rawVideo.pixelFormat)
    {
    case 0x4000:
    case 0x4001:
    case 0x4004:
    case 0x4020:
    case 0x4021:
    case 0x4024:
        bytesPerPixel = 2;
        break;
    case 3:
    case 5:
    case 0x4003:
    case 0x4023:
        bytesPerPixel = 3;
        break;
    default:
        break;
    }
    // Widened before multiplying, so large pictures do not overflow int. Rows are taken without
    // padding: 640 by 480 at 2 bytes gives 614400.
    return static_cast<int64_t>(format->rawVideo.width) * format->rawVideo.height * bytesPerPixel;
}
