// Sample-rate conversion: the clip's down-samplers, the libresample
// wrappers (once, for the free functions and the clip's members) and the
// 16-bit nearest-sample resamplers.
#include "AudioResample.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <libresample.h>

#include "AudioBufferFloat.h"
#include "POptionalLibrary.h"

namespace
{

// libresample is opened by the first conversion; without it a conversion
// produces no samples.
struct ResampleFunctions
{
    // The members take their signatures from the libresample header through decltype, which does
    // not evaluate its operand, so naming the functions here creates no link dependency on the
    // library.
    decltype(&::resample_open) open = nullptr;
    decltype(&::resample_process) process = nullptr;
    decltype(&::resample_close) close = nullptr;
};
ResampleFunctions Rs;
// Each entry gives the address of a pointer in Rs. ResampleChannel calls through those pointers,
// so it must not touch them until Load() has succeeded.
const POptionalSymbol kResampleSymbols[] = {
    {"resample_open", reinterpret_cast<void**>(&Rs.open)},
    {"resample_process", reinterpret_cast<void**>(&Rs.process)},
    {"resample_close", reinterpret_cast<void**>(&Rs.close)},
};

// A function-local static is built on the first call and then shared, so nothing is constructed
// for programs that never convert a rate.
POptionalLibrary& ResampleLibrary()
{
    static POptionalLibrary library("libresample.so.1",
                                    "Sample-rate conversion needs libresample 1", kResampleSymbols,
                                    sizeof(kResampleSymbols) / sizeof(kResampleSymbols[0]));
    return library;
}

// Both kernels are symmetric and their weights add up to 1, so a constant signal keeps its level:
// 0.1 + 0.25 + 0.3 + 0.25 + 0.1 = 1.
constexpr float kKernel2[5] = {0.1f, 0.25f, 0.3f, 0.25f, 0.1f};
constexpr float kKernel4[7] = {0.05f, 0.15f, 0.2f, 0.2f, 0.2f, 0.15f, 0.05f};
// libresample is fed and drained this many samples a call.
constexpr int kResampleStep = 64;

// Rates are used as divisors and as factors, so zero, negative, infinite and NaN values are all
// refused.
bool RateUsable(float rate)
{
    return std::isfinite(rate) && rate > 0.0f;
}

// Floats a libresample output holds: bytes computed in single precision as
// the loop's room, or -1 when the rates or the count cannot give a buffer.
int64_t OutputFloats(int count, float fromRate, float toRate, bool stereoFormula)
{
    // With valid rates and a count of 0 both formulas still give 64 floats, so a negative result
    // is the only sign of refusal.
    if (count < 0 || !RateUsable(fromRate) || !RateUsable(toRate))
        return -1;
    // Either way the result is the scaled count plus 64 spare floats. Mono, 48000 samples from
    // 48000 to 44100: 176400 bytes + 256 = 176656, or 44164 floats. The two formulas multiply and
    // divide in a different order, so single-precision rounding may differ between them.
    const float bytes = stereoFormula
                            ? 4.0f * static_cast<float>(count) * (toRate / fromRate) + 256.0f
                            : static_cast<float>(count) * toRate / fromRate * 4.0f;
    // Written as a negated "less than" so that a NaN or infinite size is refused too; the 512
    // leaves room for the 256 bytes added below.
    if (!(bytes < static_cast<float>(INT32_MAX) - 512.0f))
        return -1;
    const int64_t total = static_cast<int64_t>(bytes) + (stereoFormula ? 0 : 256);
    return total / 4;
}

// Runs one channel through its own resampler in 64-sample steps into out
// (capacity floats); returns the samples produced.
int ResampleChannel(const float* source, int count, double factor, float* out, int64_t capacity)
{
    // A missing library and a failed open both return 0 with out untouched, so the callers'
    // zero-filled buffers stay silent.
    if (!ResampleLibrary().Load())
        return 0;
    // The smallest and largest factor are the same because the ratio stays fixed for the whole
    // run.
    void* handle = Rs.open(1, factor, factor);
    if (!handle)
        return 0;
    int used = 0;
    int64_t produced = 0;
    int stalls = 0;
    for (;;)
    {
        const int left = count - used;
        const int offer = left < kResampleStep ? left : kResampleStep;
        // The room shrinks to what is left of the capacity. Once the buffer is full the loop ends,
        // and whatever the resampler still holds is dropped.
        const int64_t roomLeft = capacity - produced;
        const int room = roomLeft < kResampleStep ? static_cast<int>(roomLeft) : kResampleStep;
        if (room <= 0)
            break;
        int inUsed = 0;
        // libresample does not write to its input.
        const int result =
            Rs.process(handle, factor, const_cast<float*>(source) + used, offer,
                             left <= kResampleStep ? 1 : 0, &inUsed, out + produced, room);
        if (result < 0)
            break;
        used += inUsed > 0 ? inUsed : 0;
        produced += result;
        // Taking all the input is not enough to stop, since the tail may need several calls. The
        // run is over when a call with no input left also gives no output.
        if (result == 0 && used >= count)
            break;
        // A resampler that neither takes nor gives would spin for ever.
        stalls = result == 0 && inUsed <= 0 ? stalls + 1 : 0;
        if (stalls > 16)
            break;
    }
    Rs.close(handle);
    return static_cast<int>(produced);
}

// Zero-filled, and at least one element even for a count of 0, so a null result means only that
// the allocation failed. The memory comes from calloc and must be released with std::free.
float* NewFloats(int64_t count)
{
    return static_cast<float*>(
        std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(float)));
}

} // namespace

// Returns a new buffer that the caller frees, or nullptr for bad arguments or failed allocation. A
// non-null result with outCount 0 is possible, for instance when libresample cannot be loaded. A
// null source is accepted when count is 0.
float* ResampleFloatMono(float* source, int count, float fromRate, float toRate, int& outCount)
{
    outCount = 0;
    const int64_t capacity = OutputFloats(count, fromRate, toRate, false);
    if (capacity < 0 || (!source && count > 0))
        return nullptr;
    float* out = NewFloats(capacity);
    if (!out)
        return nullptr;
    // Equal rates bypass libresample, so this path works without the library and returns the
    // samples bit for bit.
    if (fromRate == toRate)
    {
        if (count > 0)
            std::memcpy(out, source, sizeof(float) * static_cast<size_t>(count));
        outCount = count;
        return out;
    }
    const double factor = static_cast<double>(toRate) / static_cast<double>(fromRate);
    outCount = ResampleChannel(source, count, factor, out, capacity);
    return out;
}

// Hands over either two buffers, each to be freed by the caller, or two null pointers. Callers
// must test the pointers, because nothing else reports a failure.
void ResampleFloatStereo(float* left, float* right, int count, float fromRate, float toRate,
                         int& outCount, float*& outLeft, float*& outRight)
{
    outCount = 0;
    outLeft = outRight = nullptr;
    const int64_t capacity = OutputFloats(count, fromRate, toRate, true);
    if (capacity < 1 || (count > 0 && (!left || !right)))
        return;
    float* newLeft = NewFloats(capacity);
    float* newRight = NewFloats(capacity);
    // One of the two may have succeeded; freeing both is fine because std::free ignores null.
    if (!newLeft || !newRight)
    {
        std::free(newLeft);
        std::free(newRight);
        return;
    }
    if (fromRate == toRate)
    {
        if (count > 0)
        {
            std::memcpy(newLeft, left, sizeof(float) * static_cast<size_t>(count));
            std::memcpy(newRight, right, sizeof(float) * static_cast<size_t>(count));
        }
        outCount = count;
    }
    else
    {
        const double factor = static_cast<double>(toRate) / static_cast<double>(fromRate);
        // Each channel gets its own resampler, so no filter state mixes between them. Count and
        // factor are the same for both, and the right channel's result serves as the frame count
        // of the pair.
        ResampleChannel(left, count, factor, newLeft, capacity);
        outCount = ResampleChannel(right, count, factor, newRight, capacity);
        // Callers expect at least one frame; it holds 0.0.
        if (outCount == 0)
            outCount = 1;
    }
    outLeft = newLeft;
    outRight = newRight;
}

// The two targets need room for frames floats each. A null pointer makes the call do nothing.
void ConvertInterleavedSamplesToFloat(const float* source, int frames, float* left, float* right)
{
    if (!source || !left || !right)
        return;
    for (int i = 0; i < frames; i++)
    {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

// Splits the channels, converts them through ResampleFloatStereo and weaves the result together
// again. Counts are in frames, so the returned buffer holds 2 * outCount floats, and the caller
// frees it.
float* ResampleFloatStereoInterleaved(float* source, int frames, float fromRate, float toRate,
                                      int& outCount)
{
    outCount = 0;
    // The frame limit keeps the int index 2 * i + 1 in the split and copy loops from overflowing.
    if (frames < 0 || frames > INT32_MAX / 2 || (!source && frames > 0) || !RateUsable(fromRate) ||
        !RateUsable(toRate))
        return nullptr;
    if (fromRate == toRate)
    {
        float* copy = NewFloats(static_cast<int64_t>(frames) * 2);
        if (!copy)
            return nullptr;
        if (frames > 0)
            std::memcpy(copy, source, sizeof(float) * 2 * static_cast<size_t>(frames));
        outCount = frames;
        return copy;
    }
    float* left = NewFloats(frames);
    float* right = NewFloats(frames);
    float* result = nullptr;
    if (left && right)
    {
        ConvertInterleavedSamplesToFloat(source, frames, left, right);
        int produced = 0;
        float* newLeft = nullptr;
        float* newRight = nullptr;
        ResampleFloatStereo(left, right, frames, fromRate, toRate, produced, newLeft, newRight);
        // Null channels mean that the conversion failed; result then stays null and outCount stays
        // 0.
        if (newLeft && newRight && produced <= INT32_MAX / 2)
            result = NewFloats(static_cast<int64_t>(produced) * 2);
        if (result)
        {
            for (int i = 0; i < produced; i++)
            {
                result[2 * i] = newLeft[i];
                result[2 * i + 1] = newRight[i];
            }
            outCount = produced;
        }
        std::free(newLeft);
        std::free(newRight);
    }
    std::free(left);
    std::free(right);
    return result;
}

// Picks one channel and does not mix: the right one when useRight is nonzero, otherwise the left.
// Rates are checked by ResampleFloatMono, whose nullptr for bad ones is passed on.
float* ResampleFloatStereoInterleavedToMono(float* source, int frames, int useRight, float fromRate,
                                            float toRate, int& outCount)
{
    outCount = 0;
    if (frames < 0 || (!source && frames > 0))
        return nullptr;
    float* left = NewFloats(frames);
    float* right = NewFloats(frames);
    float* result = nullptr;
    if (left && right)
    {
        ConvertInterleavedSamplesToFloat(source, frames, left, right);
        result = ResampleFloatMono(useRight ? right : left, frames, fromRate, toRate, outCount);
    }
    std::free(left);
    std::free(right);
    return result;
}

namespace
{

// Source frames at or beyond this do not fit the 22.10 position.
constexpr int kMaxNearestFrames = 2097152;

// The 22.10 step, or -1 when the rates give none.
int64_t NearestStep(int sourceRate, int targetRate)
{
    if (sourceRate <= 0 || targetRate <= 0)
        return -1;
    // The product is formed in float, since sourceRate * 1024 could overflow an int. The fraction
    // is cut off: 22050 to 44100 gives exactly 512, while 44100 to 48000 gives 940.8 and so 940.
    const float step = static_cast<float>(sourceRate) * 1024.0f / static_cast<float>(targetRate);
    if (!(step < static_cast<float>(INT32_MAX)))
        return -1;
    return static_cast<int64_t>(step);
}

// Repeats or skips source frames without filtering. The output is interleaved stereo even for a
// mono source, and float output keeps the 16-bit scale of -32768..32767. Returns the frames
// written, or 0 for refused arguments.
template <class Out, bool Mono>
int ResampleNearest(const short* source, int sourceFrames, int sourceRate, Out* target,
                    int targetBytes, int targetRate)
{
    const int64_t step = NearestStep(sourceRate, targetRate);
    if (step < 0 || !source || !target || sourceFrames <= 0 || sourceFrames >= kMaxNearestFrames ||
        targetBytes <= 0)
        return 0;
    const int64_t end = static_cast<int64_t>(sourceFrames) * 1024;
    // targetBytes is a size in bytes, and an output frame takes 8 of them as float or 4 as short.
    // A partial frame at the end is left unused.
    const int64_t maxFrames = targetBytes / static_cast<int64_t>(2 * sizeof(Out));
    int64_t position = 0;
    int i = 0;
    while (position < end && i < maxFrames)
    {
        // The upper bits of the position are the source frame. With a step of 512 the positions 0,
        // 512, 1024 and 1536 read frames 0, 0, 1 and 1.
        const int64_t from = position >> 10;
        if (Mono)
        {
            target[2 * i] = static_cast<Out>(source[from]);
            target[2 * i + 1] = static_cast<Out>(source[from]);
        }
        else
        {
            target[2 * i] = static_cast<Out>(source[2 * from]);
            target[2 * i + 1] = static_cast<Out>(source[2 * from + 1]);
        }
        position += step;
        i++;
    }
    return i;
}

} // namespace

int ResampleStereo16BitToFloat(short* source, int sourceFrames, int sourceRate, float* target,
                               int targetBytes, int targetRate)
{
    return ResampleNearest<float, false>(source, sourceFrames, sourceRate, target, targetBytes,
                                         targetRate);
}

int ResampleMono16BitToFloat(short* source, int sourceFrames, int sourceRate, float* target,
                             int targetBytes, int targetRate)
{
    return ResampleNearest<float, true>(source, sourceFrames, sourceRate, target, targetBytes,
                                        targetRate);
}

int ResampleStereo16Bit(short* source, int sourceFrames, int sourceRate, short* target,
                        int targetBytes, int targetRate)
{
    // Going down in place can run forward: the step is at least 1024, so the frame read is never
    // behind the frame being written.
    if (target != source || sourceRate > targetRate)
        return ResampleNearest<short, false>(source, sourceFrames, sourceRate, target, targetBytes,
                                             targetRate);
    // Upward in place: from the end, so that every source frame is read
    // before an output frame lands on it.
    const int64_t step = NearestStep(sourceRate, targetRate);
    // A refused call writes nothing, so it reports no frames: a count here
    // would have callers read frames that were never written.
    if (step < 0 || !source || sourceFrames <= 0 || sourceFrames >= kMaxNearestFrames ||
        targetBytes <= 0)
        return 0;
    // The step check above has already ruled out a zero sourceRate. The product is 64-bit, as
    // frames times rate can exceed an int; 3 frames from 22050 to 44100 give 6.
    int64_t count = static_cast<int64_t>(sourceFrames) * targetRate / sourceRate;
    if (count * 4 > targetBytes)
        count = targetBytes / 4;
    const int64_t end = static_cast<int64_t>(sourceFrames) * 1024;
    int64_t position = 0;
    for (int64_t k = 0; k < count && position < end; k++)
    {
        const int64_t from = sourceFrames - 1 - (position >> 10);
        const int64_t to = count - 1 - k;
        target[2 * to] = source[2 * from];
        target[2 * to + 1] = source[2 * from + 1];
        position += step;
    }
    return static_cast<int>(count);
}

// The clip's resamplers are the free functions.
float* AudioBufferFloat::ResampleFloatMono(float* source, int count, float fromRate, float toRate,
                                           int& outCount)
{
    // The leading :: is essential: without it the name would find this member and the call would
    // recurse without end.
    return ::ResampleFloatMono(source, count, fromRate, toRate, outCount);
}

void AudioBufferFloat::ResampleFloatStereo(float* left, float* right, int count, float fromRate,
                                           float toRate, int& outCount, float*& outLeft,
                                           float*& outRight)
{
    ::ResampleFloatStereo(left, right, count, fromRate, toRate, outCount, outLeft, outRight);
}

float* AudioBufferFloat::ResampleFloatStereoInterleaved(float* source, int frames, float fromRate,
                                                        float toRate, int& outCount)
{
    return ::ResampleFloatStereoInterleaved(source, frames, fromRate, toRate, outCount);
}

// Down-sampling of the clip.

namespace
{

// Forward kernel over frames f..f+taps-1 of channel c.
template <int Taps>
inline float ForwardKernel(const float* kernel, const float* samples, int64_t first, int channels)
{
    // Reads Taps frames starting at first, stepping by the channel count to stay in one channel.
    // The caller must ensure that the last of those frames is inside the buffer.
    float sum = samples[first] * kernel[0];
    for (int j = 1; j < Taps; j++)
        sum = sum + samples[first + j * static_cast<int64_t>(channels)] * kernel[j];
    return sum;
}

// Backward kernel at sample s: v(s) × k0 + v(s - ch) × k1 + ..., where an
// index below 0 reads the history (64 + i) and one below -64 reads 0.0.
template <int Taps>
inline float BackwardKernel(const float* kernel, const float* samples, const float* history,
                            int64_t s, int channels)
{
    // Looks only at the current and earlier frames, so with a symmetric kernel the result lags the
    // input by half the taps: 2 frames for five, 3 for seven.
    float sum = 0.0f;
    for (int j = 0; j < Taps; j++)
    {
        const int64_t i = s - j * static_cast<int64_t>(channels);
        const float v = i >= 0 ? samples[i]
                               : (i >= -AudioBufferFloat::kHistorySize
                                      ? history[AudioBufferFloat::kHistorySize + i]
                                      : 0.0f);
        sum = j == 0 ? v * kernel[0] : sum + v * kernel[j];
    }
    return sum;
}

} // namespace

// Filters into a new buffer and halves the frame count and rate. If the allocation fails, the clip
// stays as it was and the caller is not told.
void AudioBufferFloat::DownSampleBy2()
{
    const int channels = m_channelCount;
    if (!m_samples || channels <= 0 || m_frameCount < 0)
        return;
    const int frames = m_frameCount / 2;
    float* out = NewFloats(static_cast<int64_t>(frames) * channels);
    if (!out)
        return;
    // Stops where the five taps would run past the last frame; output frames beyond that keep the
    // zeros from NewFloats. With 10 input frames, 5 come out: k = 0 to 2 are filtered, 3 and 4 are
    // 0.0.
    for (int64_t k = 0; 2 * k <= static_cast<int64_t>(m_frameCount) - 5; k++)
        for (int c = 0; c < channels; c++)
            out[k * channels + c] =
                ForwardKernel<5>(kKernel2, m_samples, 2 * k * channels + c, channels);
    // The old samples may be released only now, because the loop above reads them. The clip then
    // owns the new buffer, and m_capacity counts samples, not frames.
    ReleaseSamples();
    m_samples = out;
    m_capacity = static_cast<int64_t>(frames) * channels;
    m_frameCount = frames;
    m_sampleRate /= 2;
}

void AudioBufferFloat::DownSampleBy4()
{
    const int channels = m_channelCount;
    if (!m_samples || channels <= 0 || m_frameCount < 0)
        return;
    const int frames = m_frameCount / 4;
    float* out = NewFloats(static_cast<int64_t>(frames) * channels);
    if (!out)
        return;
    // Seven taps need frames 4k to 4k + 6. Of 16 input frames, k = 0 to 2 are filtered and the
    // fourth output frame stays 0.0.
    for (int64_t k = 0; 4 * k <= static_cast<int64_t>(m_frameCount) - 7; k++)
        for (int c = 0; c < channels; c++)
            out[k * channels + c] =
                ForwardKernel<7>(kKernel4, m_samples, 4 * k * channels + c, channels);
    ReleaseSamples();
    m_samples = out;
    m_capacity = static_cast<int64_t>(frames) * channels;
    m_frameCount = frames;
    m_sampleRate /= 4;
}

// Needs no allocation and uses m_history to carry the end of one block into the next. Callers pass
// a factor of 2 or 4; makeMono keeps the first channel and discards the others rather than mixing
// them.
void AudioBufferFloat::DownSampleInPlace(int factor, bool makeMono)
{
    const int channels = m_channelCount;
    if (!m_samples || channels <= 0 || m_frameCount < 0)
        return;
    // Later taps read outputs already written: the kernel runs over the
    // buffer as it stands, as blocks processed earlier expect.
    const int outChannels = makeMono ? 1 : channels;
    for (int64_t k = 0; factor * k < m_frameCount; k++)
        for (int c = 0; c < outChannels; c++)
        {
            // Reading strides by the old channel count, writing by the new one. In a mono clip
            // with factor 2, k = 1 reads frames 2, 1 and 0, where 0 already holds an output, then
            // two history samples. From k = 4 on, the taps no longer reach any output.
            const int64_t s = factor * k * channels + c;
            const float v = factor == 2
                                ? BackwardKernel<5>(kKernel2, m_samples, m_history, s, channels)
                                : BackwardKernel<7>(kKernel4, m_samples, m_history, s, channels);
            m_samples[k * outChannels + c] = v;
        }
    // A block shorter than the history leaves 0.0 in front of it.
    const int64_t n = static_cast<int64_t>(m_frameCount) * channels;
    for (int j = 0; j < kHistorySize; j++)
    {
        // Uses the frame and channel counts from before the reduction, which is why the members
        // are updated only afterwards. With 64 history entries and n = 48, the first 16 become 0.0
        // and the rest take samples 0 to 47.
        const int64_t i = n - kHistorySize + j;
        m_history[j] = i >= 0 ? m_samples[i] : 0.0f;
    }
    m_channelCount = outChannels;
    m_frameCount /= factor;
    m_sampleRate /= factor;
}

void AudioBufferFloat::DownSampleBy2InPlace()
{
    DownSampleInPlace(2, false);
}
void AudioBufferFloat::DownSampleBy4InPlace()
{
    DownSampleInPlace(4, false);
}
void AudioBufferFloat::DownSampleBy2InPlaceMakeMono()
{
    DownSampleInPlace(2, true);
}
void AudioBufferFloat::DownSampleBy4InPlaceMakeMono()
{
    DownSampleInPlace(4, true);
}

// Smooths the clip with the seven-tap kernel while keeping its rate and length. Clearing the
// history first makes the taps before the first sample read 0.0, and it stays cleared for a later
// in-place call, even when this one returns early.
AudioBufferFloat& AudioBufferFloat::ApplyDownSampleFilter()
{
    std::memset(m_history, 0, sizeof(m_history));
    const int32_t n = SampleCount();
    if (!m_samples || n <= 0)
        return *this;
    // A separate output buffer lets every tap read unfiltered input, unlike DownSampleInPlace. The
    // result is copied back so that the clip keeps its own buffer and capacity.
    float* out = NewFloats(n);
    if (!out)
        return *this;
    for (int32_t s = 0; s < n; s++)
        out[s] = BackwardKernel<7>(kKernel4, m_samples, m_history, s, m_channelCount);
    std::memcpy(m_samples, out, sizeof(float) * static_cast<size_t>(n));
    std::free(out);
    return *this;
}
