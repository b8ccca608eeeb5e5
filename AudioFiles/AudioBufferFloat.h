#pragma once
// AudioBufferFloat: an in-memory audio clip of 32-bit float samples,
// interleaved by frame, with its channel count, frame count and sample rate.
// It loads WAV, AIFF, MP3, FLAC and Ogg Vorbis files (decoded to 16 bits,
// then to float, optionally resampled), saves itself as a float WAV file,
// converts itself to integer PCM, and carries the filters, edits and
// down-samplers that work on its samples in place. Full scale is -1.0..1.0.
//
// Single-threaded: one owner. Loading and saving allocate and touch files;
// the audio thread uses only clips it set up beforehand and the operations
// that allocate nothing (wrapping, CopyFrom, comparisons, cross-fade, gain).
#include <cstdint>

#include "PString.h"

class BandpassFilter;
class OnePoleLowPassFilter;
class OnePoleHighPassFilter;
class FIRLowPassFilter;
class IIRLowPassFilter;
class IIRHighPassFilter;
class IIRBandPassFilter;

class AudioBufferFloat
{
public:
    // The decoder that opened a file. WAV also stands for AIFF.
    enum AudioFileType : int32_t
    {
        kAudioFileNone = 0,
        kAudioFileWAV = 1,
        kAudioFileMP3 = 2,
        kAudioFileFLAC = 3,
        kAudioFileOggVorbis = 4,
    };

    static constexpr int32_t kHistorySize = 64;
    // Status of a load.
    static constexpr int32_t kStatusOK = 0;
    static constexpr int32_t kStatusFailed = -1; // no decoder, or no memory
    static constexpr int32_t kStatusFileMissing = static_cast<int32_t>(0x80006002u);

    AudioBufferFloat();
    AudioBufferFloat(const char* path, int targetRate, int startFrame, int frameCount);
    // Owned samples, copied from source or zeroed when source is null.
    AudioBufferFloat(int frames, int channels, int rate, float* source);
    // Wraps the caller's buffer; the clip never frees it.
    AudioBufferFloat(float* samples, int frames, int channels, int rate);
    // Copies the samples; history and filters start empty.
    AudioBufferFloat(const AudioBufferFloat& other);
    AudioBufferFloat& operator=(const AudioBufferFloat&) = delete;
    ~AudioBufferFloat();

    // Contents.
    void SetTo(int frames, int channels, int rate);
    // Loads a file; targetRate 0 keeps the file's rate, frameCount 0 reads to
    // the end. Allocates. The result is in Status() and ErrorText().
    void SetTo(const char* path, int targetRate, int startFrame, int frameCount);
    void Clear();
    void CopyFrom(const float* source, int count);
    // Writes a 32-bit float WAV file through a temporary file and a rename.
    // 0, or -1 on failure (the old file, if any, survives).
    int Save(const char* path) const;

    // Integer PCM of the first count samples (all when count is 0 or less).
    // Truncated toward zero, limited to the symmetric range; NaN gives 0.
    void ConvertTo16BitPCM(short* out, int count) const;
    void ConvertTo24BitPCM(unsigned char* out, int count) const;
    void ConvertTo32BitPCM(int* out, int count) const;

    bool IsSameAs(const AudioBufferFloat& other) const;
    // Compares at most four samples: 0, n / 2, n / 3 and n - 1.
    bool IsSameAsQuick(const AudioBufferFloat& other) const;

    // Decoder access. OpenAudio returns the type that opened the file and
    // fills the out-values, or 0 leaving them untouched.
    AudioFileType OpenAudio(const char* path, void** handle, int* channels, int* frames,
                            int* rate);
    void SeekToFrame(AudioFileType type, void* handle, int frame);
    int ReadInt16Frames(AudioFileType type, void* handle, int frames, short* out);
    void CloseAudio(AudioFileType type, void* handle);

    // Fields.
    float* Samples() const { return m_samples; }
    float* History() { return m_history; }
    const float* History() const { return m_history; }
    int32_t SourceSampleRate() const { return m_sourceSampleRate; }
    int32_t SourceFrameCount() const { return m_sourceFrameCount; }
    int32_t SampleRate() const { return m_sampleRate; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t ChannelCount() const { return m_channelCount; }
    int32_t Status() const { return m_status; }
    AudioFileType FileType() const { return m_fileType; }
    const PString& ErrorText() const { return m_errorText; }
    bool OwnsSamples() const { return m_ownsSamples; }
    // The caller keeps frames × channels within the buffer it gave or the
    // clip allocated (a block loop restores the counts the down-samplers cut).
    void SetFrameCount(int frames) { m_frameCount = frames; }
    void SetChannelCount(int channels) { m_channelCount = channels; }
    void SetSampleRate(int rate) { m_sampleRate = rate; }

    // Filters (AudioBufferFloatFilters.cpp). Each filter object is made on
    // its first use with that call's parameters and keeps its state across
    // calls until ResetFilters. Several channels are filtered one channel
    // after the other through the same state.
    void ResetFilters();
    AudioBufferFloat& ApplyBandPass(float f1, float f2);
    AudioBufferFloat& ApplyLowPass(float cutoff);
    AudioBufferFloat& ApplyHighPass(float cutoff);
    AudioBufferFloat& ApplyIIRLowPassFilter(float cutoff, bool cascade);
    AudioBufferFloat& ApplyIIRHighPassFilter(float cutoff, bool cascade);
    AudioBufferFloat& ApplyIIRBandPassFilter(float f1, float f2, bool cascade);
    AudioBufferFloat& ApplyFIRLowPassFilter(float cutoff, int order);
    // Allocates a work array.
    AudioBufferFloat& AverageSamples(int count);

    // Edits (AudioBufferFloatEdit.cpp).
    void SetupSine(float frequency, float amplitude);
    float GetBiggestAudioSample() const;
    float Normalize(float target, bool onlyRaise);
    void Normalize(float target, float* appliedGain, bool onlyRaise);
    void Amplify(float gain, bool clip);
    void ApplyFadeIn(float seconds);
    void ApplyFadeOut(float seconds);
    // Fades the first frames in from the last frames of from, which holds at
    // least as many samples with the same channel count.
    void ApplyCrossFade(const AudioBufferFloat& from, int frames);
    void MixToMono();
    void LeaveLeftChannelOnly();
    void DeinterleaveStereo(AudioBufferFloat& left, AudioBufferFloat& right) const;
    void Shorten(float seconds);
    PString Dump() const;
    static PString DumpSamples(const float* samples, int perRow, int rows, int firstRow);

    // Down-sampling (AudioResample.cpp). The new-buffer forms allocate; the
    // in-place forms keep the buffer and join blocks through the history.
    void DownSampleBy2();
    void DownSampleBy4();
    void DownSampleBy2InPlace();
    void DownSampleBy4InPlace();
    void DownSampleBy2InPlaceMakeMono();
    void DownSampleBy4InPlaceMakeMono();
    // Allocates a work array.
    AudioBufferFloat& ApplyDownSampleFilter();

    // Band-limited resamplers; they use nothing of the clip and behave as the
    // free functions of AudioResample.h. Results are malloc'd (free them).
    float* ResampleFloatMono(float* source, int count, float fromRate, float toRate,
                             int& outCount);
    void ResampleFloatStereo(float* left, float* right, int count, float fromRate, float toRate,
                             int& outCount, float*& outLeft, float*& outRight);
    float* ResampleFloatStereoInterleaved(float* source, int frames, float fromRate, float toRate,
                                          int& outCount);

private:
    int32_t SampleCount() const;
    void ReleaseSamples();
    void Fail(int32_t status, const char* text);
    void DownSampleInPlace(int factor, bool makeMono);

    float* m_samples = nullptr;
    float m_history[kHistorySize] = {};
    int32_t m_sourceSampleRate = 0;
    int32_t m_sourceFrameCount = 0;
    int32_t m_sampleRate = 0;
    int32_t m_frameCount = 0;
    int32_t m_channelCount = 0;
    int32_t m_status = 0;
    AudioFileType m_fileType = kAudioFileNone;
    PString m_errorText;
    bool m_ownsSamples = true;

    BandpassFilter* m_bandPass = nullptr;
    OnePoleLowPassFilter* m_lowPass = nullptr;
    OnePoleHighPassFilter* m_highPass = nullptr;
    FIRLowPassFilter* m_firLowPass = nullptr;
    IIRLowPassFilter* m_iirLowPass = nullptr;
    IIRLowPassFilter* m_iirLowPass2 = nullptr;
    IIRHighPassFilter* m_iirHighPass = nullptr;
    IIRHighPassFilter* m_iirHighPass2 = nullptr;
    IIRBandPassFilter* m_iirBandPass = nullptr;
    IIRBandPassFilter* m_iirBandPass2 = nullptr;
};
