// The clip's editing operations: test sine, level, fades, channel
// operations and text dumps. All work in place over frames × channels.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AudioBufferFloat.h"

// Fills the clip, the same value in each channel of a frame, from a running phase. At 48000 Hz a
// 12000 Hz tone advances a quarter turn per frame and gives 0, amplitude, 0, -amplitude, apart
// from rounding.
void AudioBufferFloat::SetupSine(float frequency, float amplitude)
{
    if (!m_samples || SampleCount() <= 0)
        return;
    const double twoPi = 6.283185307179586;
    const float step =
        static_cast<float>(frequency * twoPi / static_cast<double>(static_cast<float>(m_sampleRate)));
    const int channels = m_channelCount;
    float phase = 0.0f;
    for (int64_t f = 0; f < m_frameCount; f++)
    {
        const float value = std::sin(phase) * amplitude;
        for (int c = 0; c < channels; c++)
            m_samples[f * channels + c] = value;
        phase = phase + step;
        // Taking off a full turn keeps the phase small, so the float keeps its precision in long
        // clips. One subtraction is enough as long as the frequency does not exceed the sample
        // rate.
        if (static_cast<double>(phase) > twoPi)
            phase = static_cast<float>(static_cast<double>(phase) - twoPi);
    }
}

// The peak is the largest magnitude, so -0.9 counts as 0.9. A NaN fails the comparison and is
// passed over; an empty clip gives 0.
float AudioBufferFloat::GetBiggestAudioSample() const
{
    const int32_t n = SampleCount();
    float peak = 0.0f;
    if (!m_samples)
        return peak;
    for (int32_t i = 0; i < n; i++)
    {
        const float a = std::fabs(m_samples[i]);
        if (a > peak)
            peak = a;
    }
    return peak;
}

float AudioBufferFloat::Normalize(float target, bool onlyRaise)
{
    float gain = 1.0f;
    Normalize(target, &gain, onlyRaise);
    return gain;
}

// Scales the clip so that its peak lands on target. The reported gain starts at 1, so each early
// return tells the caller that nothing was changed; appliedGain may be null.
void AudioBufferFloat::Normalize(float target, float* appliedGain, bool onlyRaise)
{
    if (appliedGain)
        *appliedGain = 1.0f;
    const float peak = GetBiggestAudioSample();
    // A silent clip has no peak to scale from, and dividing by it would give an infinite gain.
    if (!(peak > 0.0f))
        return;
    const float gain = target / peak;
    // With onlyRaise, a peak of 0.8 and a target of 0.5 give a gain of 0.625, which would lower
    // the clip, so it stays as it is.
    if (onlyRaise && gain < 1.0f)
        return;
    Amplify(gain, false);
    if (appliedGain)
        *appliedGain = gain;
}

// Without clip, results beyond -1..1 stay in the buffer as they are; Normalize relies on this to
// reach targets above 1.
void AudioBufferFloat::Amplify(float gain, bool clip)
{
    const int32_t n = SampleCount();
    if (!m_samples)
        return;
    for (int32_t i = 0; i < n; i++)
    {
        float v = m_samples[i] * gain;
        if (clip)
        {
            if (v > 1.0f)
                v = 1.0f;
            else if (v < -1.0f)
                v = -1.0f;
        }
        m_samples[i] = v;
    }
}

namespace
{

// Frames of a fade: rate × seconds truncated, 0 when below 1 or not a
// number, at most frames.
int FadeFrames(int rate, float seconds, int frames)
{
    const float length = static_cast<float>(rate) * seconds;
    if (!(length >= 1.0f))
        return 0;
    // Comparing as float before the cast also catches infinity and lengths beyond the int range,
    // whose conversion would be undefined.
    if (length >= static_cast<float>(frames))
        return frames;
    return static_cast<int>(length);
}

} // namespace

void AudioBufferFloat::ApplyFadeIn(float seconds)
{
    const int length = FadeFrames(m_sampleRate, seconds, m_frameCount);
    if (!m_samples || length < 1 || m_channelCount <= 0)
        return;
    const int64_t d = static_cast<int64_t>(length) * m_channelCount;
    // The integer division turns a sample index into its frame number, so the channels of a frame
    // share one gain. A fade of 4 frames uses 0, 0.25, 0.5 and 0.75; the first frame after it
    // plays at full level.
    for (int64_t k = 0; k < d; k++)
        m_samples[k] *= static_cast<float>(k / m_channelCount) / static_cast<float>(length);
}

void AudioBufferFloat::ApplyFadeOut(float seconds)
{
    const int length = FadeFrames(m_sampleRate, seconds, m_frameCount);
    if (!m_samples || length < 1 || m_channelCount <= 0)
        return;
    const int64_t d = static_cast<int64_t>(length) * m_channelCount;
    // The fade covers the last length frames. Its gain starts at 1 and ends at 1/length, not at 0:
    // 4 frames use 1, 0.75, 0.5 and 0.25.
    float* region = m_samples + static_cast<int64_t>(m_frameCount - length) * m_channelCount;
    for (int64_t k = 0; k < d; k++)
        region[k] *=
            static_cast<float>(length - k / m_channelCount) / static_cast<float>(length);
}

// Blends the end of from into the start of this clip: the gains of the two add up to 1, beginning
// with from alone. Both clips must have the same channel count, since the region is measured in
// samples with this clip's layout.
void AudioBufferFloat::ApplyCrossFade(const AudioBufferFloat& from, int frames)
{
    if (frames <= 0 || !m_samples || !from.m_samples || m_channelCount <= 0 || m_frameCount <= 0)
        return;
    const int length = frames < m_frameCount ? frames : m_frameCount;
    const int64_t d = static_cast<int64_t>(length) * m_channelCount;
    // from must hold the region's samples; a shorter one is not read past.
    const int64_t fromCount = from.SampleCount();
    if (fromCount < d)
        return;
    const float* source = from.m_samples + (fromCount - d);
    for (int64_t k = 0; k < d; k++)
    {
        const float g = static_cast<float>(k / m_channelCount) / static_cast<float>(length);
        m_samples[k] = g * m_samples[k] + (1.0f - g) * source[k];
    }
}

// Adds the channels without dividing by their number, so two channels at 0.8 give 1.6; a caller
// that needs -1..1 has to scale afterwards.
void AudioBufferFloat::MixToMono()
{
    const int channels = m_channelCount;
    if (channels <= 1 || !m_samples)
        return;
    for (int64_t f = 0; f < m_frameCount; f++)
    {
        float sum = m_samples[f * channels];
        for (int c = 1; c < channels; c++)
            sum += m_samples[f * channels + c];
        // Writing in place works because index f is never beyond f * channels, so no frame still
        // to be read is overwritten.
        m_samples[f] = sum;
    }
    // Changed only after the loop, which reads with the old stride. The buffer keeps its size;
    // just the leading samples count from here on.
    m_channelCount = 1;
}

void AudioBufferFloat::LeaveLeftChannelOnly()
{
    const int channels = m_channelCount;
    if (channels <= 1 || !m_samples)
        return;
    for (int64_t f = 0; f < m_frameCount; f++)
        m_samples[f] = m_samples[f * channels];
    m_channelCount = 1;
}

// Copies channels 0 and 1 into two mono clips and ignores further ones. The targets must be two
// objects other than this clip, as they are resized before its samples are read.
void AudioBufferFloat::DeinterleaveStereo(AudioBufferFloat& left, AudioBufferFloat& right) const
{
    const int channels = m_channelCount;
    if (channels <= 1 || !m_samples || &left == this || &right == this || &left == &right)
        return;
    const int frames = m_frameCount > 0 ? m_frameCount : 0;
    left.SetTo(frames, 1, m_sampleRate);
    right.SetTo(frames, 1, m_sampleRate);
    // A target that did not get its frames ends the call before anything is written to it.
    if (!left.m_samples || !right.m_samples || left.m_frameCount != frames ||
        right.m_frameCount != frames)
        return;
    for (int64_t f = 0; f < frames; f++)
    {
        left.m_samples[f] = m_samples[f * channels];
        right.m_samples[f] = m_samples[f * channels + 1];
    }
}

void AudioBufferFloat::Shorten(float seconds)
{
    const float length = static_cast<float>(m_sampleRate) * seconds;
    if (length < static_cast<float>(m_frameCount))
        m_frameCount = length > 0.0f ? static_cast<int>(length) : 0;
}

PString AudioBufferFloat::Dump() const
{
    char line[128];
    std::snprintf(line, sizeof(line), "AudioBufferFloat(%p): frames=%d  channels=%d  samplerate=%d\n",
                  static_cast<const void*>(this), m_frameCount, m_channelCount, m_sampleRate);
    PString text(line);
    if (!m_samples || SampleCount() <= 0)
        return text;
    for (int64_t f = 0; f < m_frameCount; f++)
    {
        std::snprintf(line, sizeof(line), "[%d]: ", static_cast<int>(f));
        text.Append(line);
        for (int c = 0; c < m_channelCount; c++)
        {
            std::snprintf(line, sizeof(line), "%.5f  ", m_samples[f * m_channelCount + c]);
            text.Append(line);
        }
        text.Append("\n");
    }
    return text;
}

// A negative firstRow leaves out the row labels. Null samples still produce the rows, with labels
// if wanted but no values. The caller must supply perRow * rows floats.
PString AudioBufferFloat::DumpSamples(const float* samples, int perRow, int rows, int firstRow)
{
    PString text;
    char cell[64];
    for (int r = 0; r < rows; r++)
    {
        if (firstRow >= 0)
        {
            std::snprintf(cell, sizeof(cell), "[%d]: ", firstRow + r);
            text.Append(cell);
        }
        for (int i = 0; samples && i < perRow; i++)
        {
            std::snprintf(cell, sizeof(cell), "%.5f  ", samples[i]);
            text.Append(cell);
        }
        text.Append("\n");
        if (samples && perRow > 0)
            samples += perRow;
    }
    return text;
}
