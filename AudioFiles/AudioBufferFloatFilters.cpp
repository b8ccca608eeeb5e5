// The clip's filters: each kept in its slot from its first use, so that the
// same clip object fed block after block is filtered without seams.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AudioBufferFloat.h"
#include "AudioBufferFloatFilters.h"

namespace
{

// Runs a per-sample step over the clip: one channel after the other, all
// frames of each, through the same state (the state left by the last frame
// of a channel starts the next one).
template <class Step>
void ForEachSampleByChannel(AudioBufferFloat& clip, Step step)
{
    // The step is passed by value, but the callers' lambdas capture only the filter's this
    // pointer, so the running state lives in the filter object and survives the call.
    float* samples = clip.Samples();
    const int frames = clip.FrameCount();
    const int channels = clip.ChannelCount();
    if (!samples || frames <= 0 || channels <= 0)
        return;
    if (channels == 1)
    {
        for (int f = 0; f < frames; f++)
            samples[f] = step(samples[f]);
        return;
    }
    for (int c = 0; c < channels; c++)
        for (int64_t f = 0; f < frames; f++)
        {
            // The 64-bit frame index keeps f * channels from overflowing an int in long clips.
            float& s = samples[f * channels + c];
            s = step(s);
        }
}

// Arguments matter only while the slot is empty: a later call with another cutoff gets the
// existing filter with its first settings, until ResetFilters empties the slot. Null means that
// memory ran out, and the callers then leave the clip unfiltered.
template <class Filter, class... Args>
Filter* Ensure(Filter*& slot, Args... args)
{
    if (!slot)
        slot = new (std::nothrow) Filter(args...);
    return slot;
}

} // namespace

BandpassFilter::BandpassFilter(float rate, float low, float high)
    : sampleRate(rate), f1(low), f2(high)
{
    const float pi = 3.1415927f;
    const float nyquist = sampleRate * 0.5f;
    const float u1 = f1 / nyquist;
    const float u2 = f2 / nyquist;
    const float omega = pi * (u1 + u2);
    const float beta = pi * (u2 - u1);
    const float s = std::sin(omega);
    const float c = std::cos(omega);
    const float alpha = std::sinh(beta * 0.34657359f / s) * s;
    // Every coefficient is divided by n beforehand, so the recursion in ProcessBuffer needs no
    // division per sample. With b1 zero and b2 equal to -b0, the input terms of a constant signal
    // cancel out.
    const float n = 1.0f + alpha;
    b0 = alpha / n;
    b1 = 0.0f;
    b2 = -alpha / n;
    a1 = -2.0f * c / n;
    a2 = (1.0f - alpha) / n;
}

void BandpassFilter::ProcessBuffer(AudioBufferFloat& clip)
{
    ForEachSampleByChannel(clip, [this](float x) {
        const float y = ((b0 * x + b1 * x1) + b2 * x2) - a1 * y1 - a2 * y2;
        // The older value must move first; setting x1 before x2 would lose the sample from two
        // steps back. The same holds for the outputs.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    });
}

OnePoleLowPassFilter::OnePoleLowPassFilter(float rate, float frequency)
    : sampleRate(rate), cutoff(frequency)
{
    // The time constant and the sample period give the share of each new sample: at 48000 Hz and a
    // 1000 Hz cutoff, alpha is about 0.116.
    const float tau = 1.0f / (cutoff * 6.2831855f);
    const float dt = 1.0f / sampleRate;
    alpha = dt / (tau + dt);
}

void OnePoleLowPassFilter::ProcessBuffer(AudioBufferFloat& clip)
{
    ForEachSampleByChannel(clip, [this](float x) {
        // Moves the output a fraction alpha of the way towards the input, so a constant input is
        // reached in the end at its full level.
        y = alpha * x + (1.0f - alpha) * y;
        return y;
    });
}

OnePoleHighPassFilter::OnePoleHighPassFilter(float rate, float frequency)
    : sampleRate(rate), cutoff(frequency)
{
    const float tau = 1.0f / (cutoff * 6.2831855f);
    const float dt = 1.0f / sampleRate;
    // The complement of the low-pass share: 48000 Hz and 1000 Hz give about 0.884.
    alpha = tau / (dt + tau);
}

void OnePoleHighPassFilter::ProcessBuffer(AudioBufferFloat& clip)
{
    ForEachSampleByChannel(clip, [this](float in) {
        // Only the change since the previous input is added, and the sum shrinks by alpha each
        // step, so a constant input dies away to zero. x still holds the previous input here and
        // must be replaced afterwards.
        y = ((y + in) - x) * alpha;
        x = in;
        return y;
    });
}

// Runs the recursion for the low-pass, high-pass and band-pass classes derived from it, whose
// constructors supply coefficients already divided by their n. The history keeps the double
// results; only the value written to the clip is rounded to float.
void IIRBiquad::ProcessBuffer(AudioBufferFloat& clip)
{
    ForEachSampleByChannel(clip, [this](float in) {
        const double x = in;
        const double y = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    });
}

namespace
{

// 2π rounded to float, as the angle is computed from float parameters.
constexpr double kTwoPiFloat = 6.2831854820251465;

} // namespace

IIRLowPassFilter::IIRLowPassFilter(float rate, float frequency)
    : sampleRate(rate), cutoff(frequency)
{
    const double omega = static_cast<double>(cutoff) * kTwoPiFloat / static_cast<double>(sampleRate);
    const double s = std::sin(omega);
    const double c = std::cos(omega);
    // Dividing the sine by the square root of 2 sets the quality of 1/sqrt(2). For a cutoff at a
    // quarter of the sample rate, the cosine is 0 and alpha 0.707, which gives b0 = 0.293, b1 =
    // 0.586, a1 = 0 and a2 = 0.172.
    const double alpha = s / 1.4142135623730951;
    const double n = 1.0 + alpha;
    b0 = 0.5 * (1.0 - c) / n;
    b1 = (1.0 - c) / n;
    b2 = b0;
    a1 = -2.0 * c / n;
    a2 = (1.0 - alpha) / n;
}

IIRHighPassFilter::IIRHighPassFilter(float rate, float frequency)
    : sampleRate(rate), cutoff(frequency)
{
    const double omega = static_cast<double>(cutoff) * kTwoPiFloat / static_cast<double>(sampleRate);
    const double s = std::sin(omega);
    const double c = std::cos(omega);
    const double alpha = s / 1.4142135623730951;
    const double n = 1.0 + alpha;
    // The b coefficients add up to zero, which removes a constant offset; the a coefficients are
    // the same as in the low-pass.
    b0 = 0.5 * (1.0 + c) / n;
    b1 = -(1.0 + c) / n;
    b2 = b0;
    a1 = -2.0 * c / n;
    a2 = (1.0 - alpha) / n;
}

IIRBandPassFilter::IIRBandPassFilter(float rate, float low, float high)
    : sampleRate(rate), f1(low), f2(high)
{
    const double w1 = static_cast<double>(f1) * kTwoPiFloat / static_cast<double>(sampleRate);
    const double w2 = static_cast<double>(f2) * kTwoPiFloat / static_cast<double>(sampleRate);
    const double k = std::sin((w2 - w1) * 0.5) / std::cos((w1 + w2) * 0.5);
    const double s = std::sin(w2);
    const double c = std::cos(w2);
    const double k1 = 1.0 + k;
    // b0 and b2 are opposite and b1 is zero, so the input terms cancel for a constant signal.
    b0 = 0.5 * s / k1;
    b1 = 0.0;
    b2 = -0.5 * s / k1;
    a1 = -2.0 * c / (k1 * k1);
    a2 = (1.0 - k) / (k1 * k1);
}

// Builds a windowed sinc and scales it. Order 2 with the cutoff at a quarter of the rate has raw
// values 0.318, 0.5, 0.318 and window 0.08, 1, 0.08, which come out as about 0.046, 0.908, 0.046.
// An empty array means an order below 1 or no memory.
TArray<double> FIRLowPassFilter::designFIRLowPass(int order, double cutoff, double sampleRate)
{
    TArray<double> h;
    // Order 0 would divide the window by zero; negative orders have no taps.
    if (order < 1)
        return h;
    h.SetSize(order + 1);
    if (h.CountItems() != order + 1)
        return TArray<double>();
    const double fc = 2.0 * cutoff / sampleRate;
    const int m = order / 2;
    double sum = 0.0;
    for (int i = 0; i <= order; i++)
    {
        double value;
        // At the middle tap d is 0 and the quotient undefined; fc is the limit it approaches.
        if (i == m)
            value = fc;
        else
        {
            const double d = (i - m) * 3.141592653589793;
            value = std::sin(fc * d) / d;
        }
        const double w = 0.54 - 0.46 * std::cos(i * 6.283185307179586 / order);
        h.ItemAt(i) = w * value;
    }
    for (int i = 0; i <= order; i++)
        sum += h.ItemAt(i);
    // The window lowers the total, so dividing by the sum restores a gain of 1 for constant input.
    for (int i = 0; i <= order; i++)
        h.ItemAt(i) = h.ItemAt(i) / sum;
    return h;
}

FIRLowPassFilter::FIRLowPassFilter(float rate, float frequency, int n)
    : sampleRate(rate), cutoff(frequency), order(n)
{
    coefficients = designFIRLowPass(order, cutoff, sampleRate);
    const int taps = coefficients.CountItems();
    delayLine.SetSize(taps);
    // A zeroed delay line makes the filter start as if silence had come before. If it could not be
    // allocated, its count differs from the taps and ProcessBuffer leaves the clip alone.
    if (delayLine.CountItems() == taps && taps > 0)
        std::memset(delayLine.Items(), 0, sizeof(float) * static_cast<size_t>(taps));
}

void FIRLowPassFilter::ProcessBuffer(AudioBufferFloat& clip)
{
    const int frames = clip.FrameCount();
    const int taps = coefficients.CountItems();
    float* samples = clip.Samples();
    // Without taps (orders below 1, or no memory) the clip stays unchanged.
    if (clip.ChannelCount() != 1 || !samples || frames <= 0 || taps == 0 ||
        delayLine.CountItems() != taps)
        return;
    output.SetSize(frames);
    if (output.CountItems() != frames)
        return;
    float* line = delayLine.Items();
    const double* h = coefficients.Items();
    float* out = output.Items();
    for (int i = 0; i < frames; i++)
    {
        // Shifts the history by one sample to make room for the newest at index 0; the ranges
        // overlap, hence memmove. The line outlives the call, so the next block continues from
        // this one's last samples.
        std::memmove(line + 1, line, sizeof(float) * static_cast<size_t>(taps - 1));
        line[0] = samples[i];
        float sum = 0.0f;
        for (int j = 0; j < taps; j++)
            sum = static_cast<float>(sum + h[j] * line[j]);
        out[i] = sum;
    }
    std::memcpy(samples, out, sizeof(float) * static_cast<size_t>(frames));
}

// Empties all slots, so the next use of each filter builds it with the parameters of that call and
// a cleared history. Needed before changing a cutoff, an order or the sample rate, or before
// feeding unrelated audio. Nulling the pointers is what makes Ensure create new objects.
void AudioBufferFloat::ResetFilters()
{
    delete m_bandPass;
    delete m_lowPass;
    delete m_highPass;
    delete m_firLowPass;
    delete m_iirLowPass;
    delete m_iirLowPass2;
    delete m_iirHighPass;
    delete m_iirHighPass2;
    delete m_iirBandPass;
    delete m_iirBandPass2;
    m_bandPass = nullptr;
    m_lowPass = nullptr;
    m_highPass = nullptr;
    m_firLowPass = nullptr;
    m_iirLowPass = m_iirLowPass2 = nullptr;
    m_iirHighPass = m_iirHighPass2 = nullptr;
    m_iirBandPass = m_iirBandPass2 = nullptr;
}

AudioBufferFloat& AudioBufferFloat::ApplyBandPass(float f1, float f2)
{
    if (Ensure(m_bandPass, static_cast<float>(m_sampleRate), f1, f2))
        m_bandPass->ProcessBuffer(*this);
    return *this;
}

AudioBufferFloat& AudioBufferFloat::ApplyLowPass(float cutoff)
{
    if (Ensure(m_lowPass, static_cast<float>(m_sampleRate), cutoff))
        m_lowPass->ProcessBuffer(*this);
    return *this;
}

AudioBufferFloat& AudioBufferFloat::ApplyHighPass(float cutoff)
{
    if (Ensure(m_highPass, static_cast<float>(m_sampleRate), cutoff))
        m_highPass->ProcessBuffer(*this);
    return *this;
}

// With cascade the clip runs through two filters of the same design, which steepens the slope.
// Each needs its own object, because a shared history would mix the two passes. The second one
// advances only in calls with cascade set, so keep the flag the same for all blocks of a stream.
AudioBufferFloat& AudioBufferFloat::ApplyIIRLowPassFilter(float cutoff, bool cascade)
{
    const float rate = static_cast<float>(m_sampleRate);
    if (cascade && Ensure(m_iirLowPass2, rate, cutoff))
        m_iirLowPass2->ProcessBuffer(*this);
    if (Ensure(m_iirLowPass, rate, cutoff))
        m_iirLowPass->ProcessBuffer(*this);
    return *this;
}

AudioBufferFloat& AudioBufferFloat::ApplyIIRHighPassFilter(float cutoff, bool cascade)
{
    const float rate = static_cast<float>(m_sampleRate);
    if (cascade && Ensure(m_iirHighPass2, rate, cutoff))
        m_iirHighPass2->ProcessBuffer(*this);
    if (Ensure(m_iirHighPass, rate, cutoff))
        m_iirHighPass->ProcessBuffer(*this);
    return *this;
}

AudioBufferFloat& AudioBufferFloat::ApplyIIRBandPassFilter(float f1, float f2, bool cascade)
{
    const float rate = static_cast<float>(m_sampleRate);
    if (cascade && Ensure(m_iirBandPass2, rate, f1, f2))
        m_iirBandPass2->ProcessBuffer(*this);
    if (Ensure(m_iirBandPass, rate, f1, f2))
        m_iirBandPass->ProcessBuffer(*this);
    return *this;
}

AudioBufferFloat& AudioBufferFloat::ApplyFIRLowPassFilter(float cutoff, int order)
{
    if (Ensure(m_firLowPass, static_cast<float>(m_sampleRate), cutoff, order))
        m_firLowPass->ProcessBuffer(*this);
    return *this;
}

// Replaces each sample by the mean of itself and the count - 1 samples before it in the same
// channel. The divisor stays count at the start too: mono 4, 4, 4 with count 2 becomes 2, 4, 4.
// Nothing is remembered between calls, so each block starts this way again.
AudioBufferFloat& AudioBufferFloat::AverageSamples(int count)
{
    const int32_t n = SampleCount();
    if (count < 1 || !m_samples || n <= 0)
        return *this;
    // Results go to a separate buffer because later sums still need the original values of earlier
    // samples.
    float* out = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
    if (!out)
        return *this;
    const int channels = m_channelCount;
    const float divisor = static_cast<float>(count);
    for (int32_t i = 0; i < n; i++)
    {
        float sum = 0.0f;
        for (int64_t t = 0; t < count; t++)
        {
            // Stepping back by whole frames stays within one channel of the interleaved data.
            const int64_t at = i - t * channels;
            if (at < 0)
                break;
            sum += m_samples[at];
        }
        out[i] = sum / divisor;
    }
    std::memcpy(m_samples, out, sizeof(float) * static_cast<size_t>(n));
    std::free(out);
    return *this;
}
