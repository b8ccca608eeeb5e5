#pragma once
// Media format records (raw and encoded audio, raw and encoded video) and
// their conversions to and from the 16-byte WAVE 'fmt ' layout. Plain data,
// no state; any thread.
#include "AudioFormat.h"

#include <cstdint>

// WAVE format tags of the 'fmt ' chunk.
enum : int16_t
{
    kWaveTagPCM = 1,
    kWaveTagADPCM = 2,
    kWaveTagFloat = 3,
    kWaveTagALaw = 6,
    kWaveTagMuLaw = 7,
};
constexpr uint16_t kWaveTagExtensible = 0xFFFE;

// The contents of a WAVE 'fmt ' chunk, little-endian in the file.
#pragma pack(push, 1)
struct RIFF_WAVEFORMATEX
{
    int16_t formatTag = 0;
    int16_t channels = 0;
    int32_t samplesPerSec = 0;
    int32_t avgBytesPerSec = 0;
    int16_t blockAlign = 0;
    int16_t bitsPerSample = 0;
};
#pragma pack(pop)
static_assert(sizeof(RIFF_WAVEFORMATEX) == 16, "the 'fmt ' chunk is 16 bytes");

// Compressed audio; encoding 4 µ-law, 5 a-law, 6 and 7 two ADPCM variants.
struct EncodedAudioFormat
{
    uint32_t reserved = 0; // not used by the conversions
    int16_t channels = 0;
    int16_t bits = 0;
    int32_t sampleRate = 0;
    uint32_t encoding = 0;
};

struct RawVideoFormat
{
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct EncodedVideoFormat
{
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t codec[2] = {0, 0};
};

enum MediaFormatType : uint32_t
{
    kMediaRawAudio = 1,
    kMediaRawVideo = 2,
    kMediaEncodedAudio = 3,
    kMediaEncodedVideo = 4,
};

// A tagged description of a media stream: type picks the member in use.
struct MediaFormat
{
    uint32_t type = 0;
    union
    {
        AudioFormat rawAudio;
        RawVideoFormat rawVideo;
        EncodedAudioFormat encodedAudio;
        EncodedVideoFormat encodedVideo;
    };
    MediaFormat() : encodedVideo() {}
};

void ConvertWAVEFORMATEXtoAudioFormat(const RIFF_WAVEFORMATEX* in, AudioFormat* out);
void ConvertAudioFormatToWAVEFORMATEX(const AudioFormat* in, RIFF_WAVEFORMATEX* out);
void ConvertEncodedAudioFormatToWAVEFORMATEX(const EncodedAudioFormat* in, RIFF_WAVEFORMATEX* out);

bool AreSameMediaFormats(const MediaFormat* a, const MediaFormat* b);
bool AreSameBasicMediaFormats(const MediaFormat* a, const MediaFormat* b);
bool AreSameVideoSize(const MediaFormat* a, const MediaFormat* b);
// Bytes of one uncompressed picture; 0 for a type that is not video.
int64_t RawImageSize(const MediaFormat* format);
