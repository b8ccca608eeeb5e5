// The audio-clip side of PhraseDef: the float sample cache, the peak table
// the phrase editor draws, mixing into a stereo block, and the converters
// from integer or float sample data to float.
#include "PhraseDef.h"

#include "AudioEngine.h"
#include "AudioFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Lies below any absolute sample value, so the first ordinary sample of a block replaces it.
constexpr float kPeakStart = -100.0f;
} // namespace

// Records the path only. The sample cache, the peak table and the length stay as they are until
// CacheAudioFromExternalBuffer fills them.
int PhraseDef::SetAudioFile(const char* path, float /*tempo*/)
{
    audioFilePath = path != nullptr ? path : "";
    return 0;
}

int PhraseDef::CacheAudioFromExternalBuffer(const float* samples, int frames, float tempo)
{
    // A null buffer with zero frames is accepted and gives an empty clip whose audioSamples is
    // null.
    if (frames < 0 || (samples == nullptr && frames > 0))
        return -1;
    // The new buffer comes first: a failed allocation leaves the clip as it was.
    float* copy = nullptr;
    if (frames > 0)
    {
        // The input is interleaved stereo, two floats a frame. Widening to size_t before
        // multiplying keeps a large frame count from overflowing int.
        const size_t count = static_cast<size_t>(frames) * 2;
        copy = new (std::nothrow) float[count];
        if (copy == nullptr)
            return -1;
        std::memcpy(copy, samples, count * sizeof(float));
    }
    audioTempo = tempo;
    DeleteAudioCaches();
    audioFrames = frames;
    audioChannels = 2;
    audioSamples = copy;
    // The factors reduce to frames * 512 / rate, and adding 0.5 before the cast rounds to nearest:
    // 1000 frames at 48000 give 10.67, stored as 11. The tempo argument plays no part in this.
    const int rate = AudioEngineSampleRate();
    // The clip's duration in ticks at 120 beats per minute, 512 ticks a second.
    length = static_cast<int32_t>(static_cast<double>(frames) * 64.0 * 120.0 /
                                      (static_cast<double>(rate) * 15.0) +
                                  0.5);
    // This is an assignment, so earlier flags such as kPDefGenerated are dropped and FlattenBinary
    // writes the clip as tempo and path, without the samples.
    flags = kPDefAudioClip;
    name = "audio";
    // Has to follow the assignment of audioChannels, which sets the stride used to walk the
    // samples.
    SetupAudioDisplayCache(audioSamples, frames, rate);
    return 0;
}

void PhraseDef::SetupAudioDisplayCache(const float* samples, int frames, int rate)
{
    if (frames < 0)
        frames = 0;
    // Below rate 128 every frame is a block of its own.
    const int block = std::max(rate >> 7, 1);
    const int count = frames / block;
    // The loop below also writes an entry for a partial last block, which count leaves out. With
    // 1000 frames and a block of 344, count is 2 but three entries are written; the spare slots
    // hold the third, and the parentheses zero the rest.
    float* table = new (std::nothrow) float[static_cast<size_t>(count) + 2]();
    if (table == nullptr)
        return;
    // Stepping by whole frames reads the first channel only, so a stereo clip is drawn from its
    // left side.
    const int stride = std::max<int>(audioChannels, 1);
    if (samples != nullptr)
    {
        int entry = 0;
        for (int start = 0; start < frames; start += block, ++entry)
        {
            const int end = std::min(frames, start + block);
            float peak = kPeakStart;
            for (int f = start; f < end; ++f)
            {
                const float v = samples[static_cast<size_t>(f) * static_cast<size_t>(stride)];
                const float a = v < 0.0f ? -v : v;
                if (a > peak)
                    peak = a;
            }
            table[entry] = peak;
        }
    }
    // The old table goes only now, so a failed allocation above leaves the previous table and its
    // count matching.
    delete[] audioPeaks;
    audioPeaks = table;
    audioPeakCount = count;
}

void PhraseDef::RenderAudio(long long position, float* block, int frames, float gainStart,
                            float gainEnd, float* peakLeft, float* peakRight) const
{
    // No overlap between block and clip, or nothing to read or write. These returns leave both
    // peak outputs untouched.
    if (audioSamples == nullptr || block == nullptr || position >= audioFrames ||
        position + frames <= 0)
        return;
    float left = 0.0f;
    float right = 0.0f;
    if (audioChannels == 1 || audioChannels == 2)
    {
        // A negative position means the clip starts inside the block. With position -100 and 512
        // frames, out is 100, from is 0 and n is at most 412, fewer if the clip is shorter.
        const long long out = position < 0 ? -position : 0;
        const long long from = position < 0 ? 0 : position;
        const long long n = std::min<long long>(position < 0 ? position + frames : frames,
                                                audioFrames - from);
        float* target = block + out * 2;
        const int channels = audioChannels;
        const float* source = audioSamples + from * channels;
        // Unity gain skips the multiplications. Both branches add to the block, so whatever is
        // already mixed there is kept.
        if (gainStart == 1.0f && gainEnd == 1.0f)
        {
            for (long long i = 0; i < n; ++i)
            {
                const float l = source[i * channels];
                // For mono, channels - 1 is 0 and both sides get the same sample; for stereo it
                // picks the right one.
                const float r = source[i * channels + channels - 1];
                target[2 * i] += l;
                target[2 * i + 1] += r;
                left = std::max(left, l);
                right = std::max(right, r);
            }
        }
        else if (n > 0)
        {
            float g = gainStart;
            // The ramp spans the n overlapping frames, and n > 0 protects the division. From 0 to
            // 1 over four frames the gains are 0, 0.25, 0.5 and 0.75; gainEnd itself is where the
            // next block would start.
            const float step =
                gainEnd != gainStart ? (gainEnd - gainStart) / static_cast<float>(n) : 0.0f;
            for (long long i = 0; i < n; ++i)
            {
                const float l = source[i * channels];
                const float r = source[i * channels + channels - 1];
                target[2 * i] += g * l;
                target[2 * i + 1] += g * r;
                g += step;
                // Measures this clip's own scaled signal, not the sum in the block.
                left = std::max(left, l * g);
                right = std::max(right, r * g);
            }
        }
    }
    if (peakLeft != nullptr)
        *peakLeft = left;
    if (peakRight != nullptr)
        *peakRight = right;
}

namespace
{
// Dividing by the size of the negative range maps the lowest integer to exactly -1, while 32767
// gives just under 1.
constexpr float kScale15 = 1.0f / 32768.0f;
constexpr float kScale23 = 1.0f / 8388608.0f;
constexpr float kScale31 = 1.0f / 2147483648.0f;

// Sample i of the source as float, by the format; the caller checked it.
inline float SampleAsFloat(const unsigned char* bytes, uint32_t kind, int bits, size_t i)
{
    if (bits == 16)
    {
        uint16_t u;
        // memcpy allows sample data at any alignment.
        std::memcpy(&u, bytes + i * 2, 2);
        if (kind == kAudioKindPCM)
            return static_cast<float>(static_cast<int16_t>(u)) * kScale15;
        // Unsigned data is centred on half its range: 0 becomes -1 and 32768 becomes 0.
        return static_cast<float>(static_cast<int32_t>(u) - 32768) * kScale15;
    }
    if (bits == 24)
    {
        const unsigned char* p = bytes + i * 3;
        const int32_t u = p[0] | (p[1] << 8) | (p[2] << 16);
        // Extends the sign from bit 23: 0xFFFFFF turns into 0x7FFFFF, and subtracting 0x800000
        // gives -1.
        if (kind == kAudioKindPCM)
            return static_cast<float>((u ^ 0x800000) - 0x800000) * kScale23;
        return static_cast<float>(u - 8388608) * kScale23;
    }
    if (kind == kAudioKindFloat)
    {
        float f;
        std::memcpy(&f, bytes + i * 4, 4);
        return f;
    }
    uint32_t u;
    std::memcpy(&u, bytes + i * 4, 4);
    if (kind == kAudioKindPCM)
        return static_cast<float>(static_cast<int32_t>(u)) * kScale31;
    // Goes through 64 bits because the upper half of the unsigned range does not fit in int32_t.
    return static_cast<float>(static_cast<int64_t>(u) - 2147483648LL) * kScale31;
}

// SampleAsFloat tests the bit width before the kind, so it relies on this check to keep out float
// data of 16 or 24 bits and any other width.
bool Convertible(const AudioFormat& format)
{
    if (format.kind == kAudioKindPCM || format.kind == kAudioKindPCMUnsigned)
        return format.bits == 16 || format.bits == 24 || format.bits == 32;
    return format.kind == kAudioKindFloat && format.bits == 32;
}
} // namespace

// Here count is in single samples, not frames. A format that fails the check leaves the target
// unwritten.
void ConvertSamplesToFloat(const void* source, const AudioFormat& format, int count, float* target)
{
    if (source == nullptr || target == nullptr || count < 1 || !Convertible(format))
        return;
    const auto* bytes = static_cast<const unsigned char*>(source);
    for (int i = 0; i < count; ++i)
        target[i] = SampleAsFloat(bytes, format.kind, format.bits, static_cast<size_t>(i));
}

// Expects exactly two interleaved channels, so the source must hold frames * 2 samples.
void ConvertInterleavedSamplesToFloat(const void* source, const AudioFormat& format, int frames,
                                      float* left, float* right)
{
    if (source == nullptr || left == nullptr || right == nullptr || frames < 1 ||
        !Convertible(format))
        return;
    const auto* bytes = static_cast<const unsigned char*>(source);
    for (int f = 0; f < frames; ++f)
    {
        left[f] = SampleAsFloat(bytes, format.kind, format.bits, static_cast<size_t>(f) * 2);
        right[f] = SampleAsFloat(bytes, format.kind, format.bits, static_cast<size_t>(f) * 2 + 1);
    }
}
