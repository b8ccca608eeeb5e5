#pragma once
// The filter objects an AudioBufferFloat keeps in its filter slots. Each
// keeps the parameters it was made with and its running state, so a clip
// fed block after block is filtered without seams. ProcessBuffer filters
// the clip's samples in place; several channels go one after the other
// through the same state. Single-threaded, owned by one clip.
#include <cstdint>

#include "TArray.h"

class AudioBufferFloat;

// Band-pass biquad between f1 and f2, single precision.
class BandpassFilter
{
public:
    BandpassFilter(float sampleRate, float f1, float f2);
    void ProcessBuffer(AudioBufferFloat& clip);

    float sampleRate, f1, f2;
    float b0, b1, b2, a1, a2;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

class OnePoleLowPassFilter
{
public:
    OnePoleLowPassFilter(float sampleRate, float cutoff);
    void ProcessBuffer(AudioBufferFloat& clip);

    float sampleRate, cutoff, alpha;
    float y = 0.0f;
};

class OnePoleHighPassFilter
{
public:
    OnePoleHighPassFilter(float sampleRate, float cutoff);
    void ProcessBuffer(AudioBufferFloat& clip);

    float sampleRate, cutoff, alpha;
    float x = 0.0f, y = 0.0f;
};

// Second-order sections in double precision (quality 1/sqrt(2)).
class IIRBiquad
{
public:
    void ProcessBuffer(AudioBufferFloat& clip);

    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

class IIRLowPassFilter : public IIRBiquad
{
public:
    IIRLowPassFilter(float sampleRate, float cutoff);
    float sampleRate, cutoff;
};

class IIRHighPassFilter : public IIRBiquad
{
public:
    IIRHighPassFilter(float sampleRate, float cutoff);
    float sampleRate, cutoff;
};

class IIRBandPassFilter : public IIRBiquad
{
public:
    IIRBandPassFilter(float sampleRate, float f1, float f2);
    float sampleRate, f1, f2;
};

// Hamming-windowed FIR low-pass of order N (N + 1 taps). Mono only: a clip
// of several channels is left unchanged. Orders below 1 give no taps, and
// the filter then outputs silence.
class FIRLowPassFilter
{
public:
    FIRLowPassFilter(float sampleRate, float cutoff, int order);
    void ProcessBuffer(AudioBufferFloat& clip);
    // The N + 1 coefficients, normalised to sum 1; none for N below 1.
    static TArray<double> designFIRLowPass(int order, double cutoff, double sampleRate);

    float sampleRate, cutoff;
    int32_t order;
    TArray<double> coefficients;
    TArray<float> delayLine; // newest first
    TArray<float> output;
};
