#pragma once
// Sample-rate conversion of raw sample arrays: band-limited resampling of
// float arrays through libresample (any ratio), and nearest-sample
// resampling of 16-bit arrays with a 22.10 fixed-point position. The clip's
// member resamplers call these. All allocate except the 16-bit family and
// ConvertInterleavedSamplesToFloat; results are malloc'd and the caller
// frees them with free(). Rates of 0, negative or NaN, and counts that
// overflow, give null and a count of 0.

// Mono float array to a new mono array of outCount samples.
float* ResampleFloatMono(float* source, int count, float fromRate, float toRate, int& outCount);
// Two channel arrays to two new arrays; outCount is the right channel's
// sample count, 1 (a frame of 0.0) when it produced none.
void ResampleFloatStereo(float* left, float* right, int count, float fromRate, float toRate,
                         int& outCount, float*& outLeft, float*& outRight);
// Interleaved stereo to a new interleaved stereo array of outCount frames.
float* ResampleFloatStereoInterleaved(float* source, int frames, float fromRate, float toRate,
                                      int& outCount);
// One channel of interleaved stereo (the right when useRight is not 0) to a
// new mono array.
float* ResampleFloatStereoInterleavedToMono(float* source, int frames, int useRight,
                                            float fromRate, float toRate, int& outCount);
// Splits interleaved stereo into two arrays of frames samples.
void ConvertInterleavedSamplesToFloat(const float* source, int frames, float* left, float* right);

// Nearest-sample 16-bit resamplers; each returns the frames written. The
// float outputs carry the 16-bit values unscaled, as interleaved stereo.
int ResampleStereo16BitToFloat(short* source, int sourceFrames, int sourceRate, float* target,
                               int targetBytes, int targetRate);
int ResampleMono16BitToFloat(short* source, int sourceFrames, int sourceRate, float* target,
                             int targetBytes, int targetRate);
// target may equal source (in place, also upward).
int ResampleStereo16Bit(short* source, int sourceFrames, int sourceRate, short* target,
                        int targetBytes, int targetRate);
