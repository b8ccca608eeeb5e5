#pragma once
// Ring buffers for audio passed between a producer and a consumer.
//
// AVAudioFIFO queues fixed-size frames and grows on demand up to a limit.
// CopyIn and the copy-outs hold its mutex, so one producer thread and one
// consumer thread may share it through them; the queries, pointer
// operations, increments and resizes take no lock (their caller guards).
//
// CircularAudioBuffer keeps the most recent float samples by absolute
// position and hands out any range not yet overwritten. No lock.
#include <cstdint>
#include <mutex>

class AVAudioFIFO
{
public:
    AVAudioFIFO(int frames, int maximumFrames, int frameSize);
    ~AVAudioFIFO();
    AVAudioFIFO(const AVAudioFIFO&) = delete;
    AVAudioFIFO& operator=(const AVAudioFIFO&) = delete;

    void Reset();
    int Used() const;
    int Free() const;
    int BiggestUsedBlock() const;
    int BiggestFreeBlock() const;

    // Allocates when the frames do not fit. 0, or -1 (nothing copied).
    int CopyIn(const void* source, int frames);
    // For mono float frames: value × 2^-15 per 16-bit value.
    int CopyInAndConvertInt16MonoToFloatMono(const short* source, int frames);
    int CopyInAndConvertInt16StereoLeftToFloatMono(const short* source, int frames);
    int CopyInAndConvertInt16StereoRightToFloatMono(const short* source, int frames);
    // For mono float frames: a[i] + b[i]; allocates its scratch on growth.
    int CopyInAdd2FloatMonoChannels(const float* a, const float* b, int frames);

    int CopyOut(void* target, int frames, int* framesOut);
    // For stereo float frames; values limited to -1..1.
    int CopyOutDeinterleavingFloat(float* left, float* right, int frames, int* framesOut);
    // Value × 32767 toward zero; beyond -1..1 clamped, NaN 0.
    int CopyOutAndConvertFloatMonoToInt16Mono(short* target, int frames, int* framesOut);
    int CopyOutAndConvertFloatStereoToInt16Stereo(short* target, int frames, int* framesOut);

    void* GetPointer();
    void* PutPointer();
    void IncrementGetPointer(int frames);
    void IncrementPutPointer(int frames);
    // Mode 2 sets full when the offsets meet, mode 1 clears it.
    void NormalizePointers(int mode);

    // 0, or -1 when the buffer cannot be allocated or holds more bytes.
    int resizeto(int bytes);
    int ResizeTo(int frames);
    int ResizeBy(int frames);

    int FrameSize() const { return m_frameSize; }
    int SizeInBytes() const { return m_size; }
    bool IsFull() const { return m_full; }
    int Reads() const { return m_reads; }
    int Writes() const { return m_writes; }
    int Resizes() const { return m_resizes; }
    int BytesOut() const { return m_bytesOut; }
    int BytesIn() const { return m_bytesIn; }

private:
    enum class Convert
    {
        None,
        Deinterleave,
        MonoInt16,
        StereoInt16,
    };
    int UsedBytes() const;
    void Wrap();
    int CopyInLocked(const void* source, int frames);
    int CopyOutLocked(void* target, float* right, Convert convert, int frames, int* framesOut);
    template <int Step> int CopyInInt16(const short* source, int frames);

    int32_t m_frameSize = 0;
    int32_t m_maximumFrames = 0;
    int32_t m_size = 0;
    int32_t m_readOffset = 0;
    int32_t m_writeOffset = 0;
    unsigned char* m_buffer = nullptr;
    float* m_scratch = nullptr;
    int32_t m_scratchSize = 0;
    bool m_full = false;
    int32_t m_reads = 0;
    int32_t m_writes = 0;
    int32_t m_resizes = 0;
    int32_t m_bytesOut = 0;
    int32_t m_bytesIn = 0;
    std::mutex m_lock;
};

class CircularAudioBuffer
{
public:
    CircularAudioBuffer() = default;
    ~CircularAudioBuffer();
    CircularAudioBuffer(const CircularAudioBuffer&) = delete;
    CircularAudioBuffer& operator=(const CircularAudioBuffer&) = delete;

    // A buffer of that many zeros (one when samples <= 0). Allocates.
    float* SetSize(int samples);
    void Reset();
    // Grows to count when count exceeds the size (contents lost).
    void CopyIn(const float* source, int count, unsigned long long endPosition);
    void CopyInAdd2FloatMonoChannels(const float* a, const float* b, int count,
                                     unsigned long long endPosition);
    bool CopyOut(unsigned long long start, float* target, int count) const;
    bool CopyOutLastSamples(float* target, int count) const;
    unsigned long long AvailableSamplesFrom(unsigned long long start) const;
    int AvailableSamples() const;
    unsigned long long LastPosition() const { return m_position; }
    int Size() const { return m_size; }

private:
    void AddWritten(int count);

    float* m_buffer = nullptr;
    int32_t m_size = 0;
    int32_t m_writeIndex = 0;
    int32_t m_written = 0;
    unsigned long long m_position = 0;
};

// The larger of x1 and x2 (x2 when greater), limited to at most high.
double clamp(double x1, double x2, double high);
float clampf(float x1, float x2, float high);
