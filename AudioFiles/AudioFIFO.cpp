/*
 * Keeps audio in two kinds of ring buffer: a byte queue of fixed-size frames that grows when it
 * lacks room, and a store of the latest float samples addressed by stream position. In the queue,
 * the copy methods take the lock and pass on to CopyInLocked or CopyOutLocked. Equal offsets mean
 * either empty or full, and m_full tells which. Direct access goes without the lock: get a
 * pointer, use at most the biggest contiguous block, then call the matching increment. The sample
 * store overwrites its oldest data and checks each read against what it still holds.
 */
#include "AudioFIFO.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Counters wrap instead of overflowing.
void AddCount(int32_t& counter, int64_t amount)
{
    // Signed overflow would be undefined, so the sum is formed modulo 2^32. A negative amount,
    // from an increment that steps back, lowers the counter correctly this way.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

// Float samples to 16 bits: limited to -1..1 first, so infinities give the
// limits and no cast leaves the range; NaN gives 0.
short FloatToInt16(float value)
{
    if (std::isnan(value))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    else if (value < -1.0f)
        value = -1.0f;
    // Scaling by 32767 maps the limits to 32767 and -32767, so -32768 does not occur. The cast
    // drops the fraction: 0.5 becomes 16383.
    return static_cast<short>(value * 32767.0f);
}

float Limit(float value)
{
    // fmax returns the other argument when one is NaN, so NaN comes out as -1 here, unlike the 0
    // of FloatToInt16.
    return std::fmin(1.0f, std::fmax(-1.0f, value));
}

} // namespace

AVAudioFIFO::AVAudioFIFO(int frames, int maximumFrames, int frameSize)
    : m_frameSize(frameSize), m_maximumFrames(maximumFrames)
{
    const int64_t bytes = static_cast<int64_t>(frames) * frameSize;
    if (frameSize > 0 && bytes > 0 && bytes <= INT32_MAX)
    {
        m_buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
        // The size is set only once the memory exists, so it does not promise bytes that are not
        // there.
        if (m_buffer != nullptr)
            m_size = static_cast<int32_t>(bytes);
    }
}

AVAudioFIFO::~AVAudioFIFO()
{
    std::free(m_buffer);
    std::free(m_scratch);
}

// Empties the queue and clears the statistics but keeps the buffer at its present size. It takes
// no lock, so no other thread may be using the queue meanwhile.
void AVAudioFIFO::Reset()
{
    m_readOffset = m_writeOffset = 0;
    m_full = false;
    m_reads = m_writes = m_resizes = m_bytesOut = m_bytesIn = 0;
}

// With size 100, read offset 80 and write offset 20, the data wraps around the end: 20 - 80 + 100
// = 40 bytes.
int AVAudioFIFO::UsedBytes() const
{
    if (m_writeOffset > m_readOffset)
        return m_writeOffset - m_readOffset;
    if (m_writeOffset < m_readOffset)
        return m_writeOffset - m_readOffset + m_size;
    return m_full ? m_size : 0;
}

int AVAudioFIFO::Used() const
{
    return m_frameSize > 0 ? UsedBytes() / m_frameSize : 0;
}

int AVAudioFIFO::Free() const
{
    return m_frameSize > 0 ? (m_size - UsedBytes()) / m_frameSize : 0;
}

// Counts the frames readable in one piece from the read offset. With size 100, read offset 80,
// write offset 20 and 4-byte frames this is 5, while Used gives 10.
int AVAudioFIFO::BiggestUsedBlock() const
{
    if (m_frameSize <= 0)
        return 0;
    if (m_writeOffset > m_readOffset)
        return (m_writeOffset - m_readOffset) / m_frameSize;
    if (m_writeOffset < m_readOffset || m_full)
        return (m_size - m_readOffset) / m_frameSize;
    return 0;
}

// Counts the frames writable in one piece from the write offset. Free space before the read offset
// is left out when the data does not wrap: size 100, read 40, write 80 gives 20 bytes, although 60
// are free.
int AVAudioFIFO::BiggestFreeBlock() const
{
    if (m_frameSize <= 0 || m_full)
        return 0;
    if (m_readOffset > m_writeOffset)
        return (m_readOffset - m_writeOffset) / m_frameSize;
    return (m_size - m_writeOffset) / m_frameSize;
}

// Offsets may be anywhere after a direct increment; the modulo brings them
// back (one correction each way for offsets within one size of the range).
void AVAudioFIFO::Wrap()
{
    // Without a buffer the modulo below would divide by zero.
    if (m_size <= 0)
    {
        m_readOffset = m_writeOffset = 0;
        return;
    }
    m_readOffset %= m_size;
    if (m_readOffset < 0)
        m_readOffset += m_size;
    m_writeOffset %= m_size;
    if (m_writeOffset < 0)
        m_writeOffset += m_size;
}

int AVAudioFIFO::CopyIn(const void* source, int frames)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return CopyInLocked(source, frames);
}

// Expects m_lock to be held, which lets CopyInInt16 store many frames under one lock; std::mutex
// must not be locked twice by the same thread. Returns 0 when all frames were stored and -1 when
// none were.
int AVAudioFIFO::CopyInLocked(const void* source, int frames)
{
    const int64_t total = static_cast<int64_t>(frames) * m_frameSize;
    if (frames < 0 || m_frameSize <= 0 || total > INT32_MAX || (frames > 0 && source == nullptr))
        return -1;
    const int bytes = static_cast<int>(total);
    // Counted before room is sought, so a copy turned down for lack of space is included in the
    // totals.
    AddCount(m_writes, 1);
    AddCount(m_bytesIn, bytes);
    if (frames == 0)
        return 0;
    const int freeFrames = Free();
    if (freeFrames < frames)
    {
        // Grows by just the missing frames: with size 100, 4-byte frames and 5 of them free,
        // storing 8 asks for 112 bytes. A maximum of 0 or less sets no limit.
        const int64_t grown = m_size + static_cast<int64_t>(frames - freeFrames) * m_frameSize;
        if (m_maximumFrames > 0 && grown > static_cast<int64_t>(m_maximumFrames) * m_frameSize)
            return -1;
        if (grown > INT32_MAX || resizeto(static_cast<int>(grown)) != 0)
            return -1;
    }
    // Keep each copy-in contiguous: move the stored bytes to the start
    // rather than wrapping the new ones around the end.
    if (!m_full && m_readOffset <= m_writeOffset && m_size - m_writeOffset < bytes)
    {
        std::memmove(m_buffer, m_buffer + m_readOffset,
                     static_cast<size_t>(m_writeOffset - m_readOffset));
        m_writeOffset -= m_readOffset;
        m_readOffset = 0;
    }
    const auto* in = static_cast<const unsigned char*>(source);
    // The stored data wraps, so the free space is the single gap between the write and read
    // offsets.
    if (m_readOffset > m_writeOffset)
    {
        if (m_readOffset - m_writeOffset < bytes)
            return -1;
        std::memcpy(m_buffer + m_writeOffset, in, static_cast<size_t>(bytes));
    }
    else
    {
        const int tail = m_size - m_writeOffset;
        if (tail < bytes)
        {
            std::memcpy(m_buffer + m_writeOffset, in, static_cast<size_t>(tail));
            std::memcpy(m_buffer, in + tail, static_cast<size_t>(bytes - tail));
        }
        else
        {
            std::memcpy(m_buffer + m_writeOffset, in, static_cast<size_t>(bytes));
        }
    }
    m_writeOffset += bytes;
    Wrap();
    // At least one byte was written, so offsets that meet now can only mean full.
    if (m_readOffset == m_writeOffset)
        m_full = true;
    return 0;
}

// Step is the distance between the source samples taken: 1 for mono, 2 for one side of interleaved
// stereo. The queue must hold single floats. Scaling by 1/32768 maps -32768 to exactly -1. Each
// sample is stored as a frame of its own, so if one is refused, those before it remain queued.
template <int Step> int AVAudioFIFO::CopyInInt16(const short* source, int frames)
{
    if (m_frameSize != static_cast<int>(sizeof(float)) || frames < 0 ||
        (frames > 0 && source == nullptr))
        return -1;
    std::lock_guard<std::mutex> hold(m_lock);
    for (int i = 0; i < frames; i++)
    {
        const float value = static_cast<float>(source[i * Step]) * (1.0f / 32768.0f);
        if (CopyInLocked(&value, 1) != 0)
            return -1;
    }
    return 0;
}

int AVAudioFIFO::CopyInAndConvertInt16MonoToFloatMono(const short* source, int frames)
{
    return CopyInInt16<1>(source, frames);
}

int AVAudioFIFO::CopyInAndConvertInt16StereoLeftToFloatMono(const short* source, int frames)
{
    return CopyInInt16<2>(source, frames);
}

int AVAudioFIFO::CopyInAndConvertInt16StereoRightToFloatMono(const short* source, int frames)
{
    // Starting one sample later picks the right channel. Null is passed on unshifted so that
    // CopyInInt16 can still recognise it.
    return CopyInInt16<2>(source != nullptr ? source + 1 : nullptr, frames);
}

// Queues the unlimited sum of two channels. The queue must use 4-byte frames, since the scratch
// buffer holds one float per frame. That buffer is filled before CopyIn takes the lock, so only
// one thread at a time may call this.
int AVAudioFIFO::CopyInAdd2FloatMonoChannels(const float* a, const float* b, int frames)
{
    if (frames < 0 || (frames > 0 && (a == nullptr || b == nullptr)) || frames > INT32_MAX / 4)
        return -1;
    // m_scratchSize counts bytes. The buffer only grows and is kept for later calls; the frame
    // limit above keeps frames * 4 within an int.
    if (frames * 4 > m_scratchSize)
    {
        auto* larger = static_cast<float*>(std::malloc(static_cast<size_t>(frames) * 4));
        if (larger == nullptr)
            return -1;
        std::free(m_scratch);
        m_scratch = larger;
        m_scratchSize = frames * 4;
    }
    for (int i = 0; i < frames; i++)
        m_scratch[i] = a[i] + b[i];
    return CopyIn(m_scratch, frames);
}

// Does the work of the CopyOut methods and expects m_lock to be held. A shortage is no error: it
// hands out what is stored, reports the number in framesOut and returns 0. Only a missing target
// or a frame size that does not suit the conversion gives -1.
int AVAudioFIFO::CopyOutLocked(void* target, float* right, Convert convert, int frames,
                               int* framesOut)
{
    // Plain copies accept any frame size, so the check below compares m_frameSize with itself for
    // them; the conversions need one or two floats per frame.
    int needed = m_frameSize;
    if (convert == Convert::MonoInt16)
        needed = 4;
    else if (convert == Convert::Deinterleave || convert == Convert::StereoInt16)
        needed = 8;
    if (framesOut != nullptr)
        *framesOut = 0;
    if (m_frameSize <= 0 || m_frameSize != needed || target == nullptr ||
        (convert == Convert::Deinterleave && right == nullptr))
        return -1;
    const int stored = Used();
    if (frames > stored)
        frames = stored;
    if (frames < 0)
        frames = 0;
    AddCount(m_reads, 1);
    if (frames == 0)
        return 0;
    const int bytes = frames * m_frameSize;
    // The bytes readable before the end of the buffer; anything beyond them continues at offset 0.
    int contiguous = 0;
    if (m_writeOffset > m_readOffset)
        contiguous = m_writeOffset - m_readOffset;
    else if (m_writeOffset < m_readOffset || m_full)
        contiguous = m_size - m_readOffset;
    const int start = m_readOffset;
    if (convert == Convert::None)
    {
        auto* out = static_cast<unsigned char*>(target);
        if (contiguous >= bytes)
        {
            std::memcpy(out, m_buffer + start, static_cast<size_t>(bytes));
        }
        else
        {
            std::memcpy(out, m_buffer + start, static_cast<size_t>(contiguous));
            std::memcpy(out + contiguous, m_buffer, static_cast<size_t>(bytes - contiguous));
        }
    }
    else
    {
        // Sample k of the taken bytes, wherever the wrap falls.
        auto sampleAt = [&](int k)
        {
            // start lies within the buffer and 4 * k is less than the stored size, so one
            // subtraction is enough to wrap.
            int position = start + 4 * k;
            if (position >= m_size)
                position -= m_size;
            unsigned char raw[4];
            // Collecting the sample byte by byte also handles one that straddles the end of the
            // buffer, and needs no alignment.
            for (int b = 0; b < 4; b++)
                raw[b] = m_buffer[position + b < m_size ? position + b : position + b - m_size];
            float value;
            std::memcpy(&value, raw, 4);
            return value;
        };
        auto* out = static_cast<short*>(target);
        auto* left = static_cast<float*>(target);
        for (int i = 0; i < frames; i++)
        {
            switch (convert)
            {
            case Convert::Deinterleave:
                left[i] = Limit(sampleAt(2 * i));
                right[i] = Limit(sampleAt(2 * i + 1));
                break;
            case Convert::MonoInt16:
                out[i] = FloatToInt16(sampleAt(i));
                break;
            default:
                out[2 * i] = FloatToInt16(sampleAt(2 * i));
                out[2 * i + 1] = FloatToInt16(sampleAt(2 * i + 1));
                break;
            }
        }
    }
    // With size 100, read offset 80 and 40 bytes taken, 20 came from the end, so the next read
    // starts at 20. A read ending exactly at the end gives 100, which Wrap turns into 0.
    m_readOffset = contiguous >= bytes ? start + bytes : bytes - contiguous;
    if (framesOut != nullptr)
        *framesOut = frames;
    AddCount(m_bytesOut, bytes);
    Wrap();
    // Frames were taken, so the queue is no longer full, whether or not the
    // offsets now meet (then it is empty).
    m_full = false;
    return 0;
}

int AVAudioFIFO::CopyOut(void* target, int frames, int* framesOut)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return CopyOutLocked(target, nullptr, Convert::None, frames, framesOut);
}

// Needs frames of two floats; the values handed out are limited to -1..1.
int AVAudioFIFO::CopyOutDeinterleavingFloat(float* left, float* right, int frames, int* framesOut)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return CopyOutLocked(left, right, Convert::Deinterleave, frames, framesOut);
}

int AVAudioFIFO::CopyOutAndConvertFloatMonoToInt16Mono(short* target, int frames, int* framesOut)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return CopyOutLocked(target, nullptr, Convert::MonoInt16, frames, framesOut);
}

int AVAudioFIFO::CopyOutAndConvertFloatStereoToInt16Stereo(short* target, int frames,
                                                           int* framesOut)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return CopyOutLocked(target, nullptr, Convert::StereoInt16, frames, framesOut);
}

// Valid for at most BiggestUsedBlock frames, to be followed by IncrementGetPointer. A copy-in or
// resize may move the data or replace the buffer, so the pointer must not be kept across one.
void* AVAudioFIFO::GetPointer()
{
    Wrap();
    return m_buffer != nullptr ? m_buffer + m_readOffset : nullptr;
}

// Room for at most BiggestFreeBlock frames; they count as stored only after IncrementPutPointer.
void* AVAudioFIFO::PutPointer()
{
    Wrap();
    return m_buffer != nullptr ? m_buffer + m_writeOffset : nullptr;
}

// Does not compare frames with the stored amount, so the caller must stay within it. Negative
// frames give back what was taken.
void AVAudioFIFO::IncrementGetPointer(int frames)
{
    const int64_t bytes = static_cast<int64_t>(frames) * m_frameSize;
    // The modulo is taken in 64 bits before the cast, so large steps still fit; the divisor 1
    // stands in when there is no buffer.
    m_readOffset = static_cast<int32_t>((m_readOffset + bytes) % (m_size > 0 ? m_size : 1));
    AddCount(m_reads, 1);
    AddCount(m_bytesOut, bytes);
    Wrap();
    // Taking frames always ends the full state, while giving them back until the offsets meet
    // means that the buffer is full again.
    if (frames > 0)
        m_full = false;
    else if (frames < 0 && m_readOffset == m_writeOffset)
        m_full = true;
}

void AVAudioFIFO::IncrementPutPointer(int frames)
{
    const int64_t bytes = static_cast<int64_t>(frames) * m_frameSize;
    m_writeOffset = static_cast<int32_t>((m_writeOffset + bytes) % (m_size > 0 ? m_size : 1));
    AddCount(m_writes, 1);
    AddCount(m_bytesIn, bytes);
    Wrap();
    // The reverse of the read side: adding frames until the offsets meet fills the queue, and
    // withdrawing some ends the full state.
    if (frames < 0)
        m_full = false;
    else if (frames > 0 && m_readOffset == m_writeOffset)
        m_full = true;
}

// Lets a caller settle what equal offsets mean: mode 2 declares the queue full, mode 1 empty, and
// other modes keep the flag. Where the offsets differ, the flag is left alone.
void AVAudioFIFO::NormalizePointers(int mode)
{
    Wrap();
    if (m_readOffset == m_writeOffset)
    {
        if (mode == 2)
            m_full = true;
        else if (mode == 1)
            m_full = false;
    }
}

// Gives the buffer a new size in bytes without dropping data: a size below the stored amount is
// refused with -1. On success the data starts at offset 0, except in a full queue asked for its
// present size, which stays as it is.
int AVAudioFIFO::resizeto(int bytes)
{
    const int used = UsedBytes();
    if (bytes < used || bytes < 0)
        return -1;
    if (bytes == m_size)
    {
        if (m_full)
            return 0;
        if (used == 0)
        {
            m_readOffset = m_writeOffset = 0;
            return 0;
        }
        if (m_readOffset < m_writeOffset)
        {
            std::memmove(m_buffer, m_buffer + m_readOffset, static_cast<size_t>(used));
        }
        else
        {
            // Wrapped: the part at the start is kept aside while the part at
            // the end moves down.
            void* head = std::malloc(static_cast<size_t>(m_writeOffset > 0 ? m_writeOffset : 1));
            if (head == nullptr)
                return -1;
            std::memcpy(head, m_buffer, static_cast<size_t>(m_writeOffset));
            std::memmove(m_buffer, m_buffer + m_readOffset,
                         static_cast<size_t>(m_size - m_readOffset));
            // With size 100, read 80 and write 20, the 20 bytes from the end go to 0..19 and the
            // saved head follows at 20..39, which restores the order.
            std::memcpy(m_buffer + m_size - m_readOffset, head, static_cast<size_t>(m_writeOffset));
            std::free(head);
        }
        m_readOffset = 0;
        m_writeOffset = used;
        return 0;
    }
    auto* larger =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
    // The old buffer is released only after the new one exists and has been filled, so a failed
    // allocation leaves the queue unchanged.
    if (larger == nullptr)
        return -1;
    AddCount(m_resizes, 1);
    if (used > 0)
    {
        // Copies the run up to the old buffer's end first, then the wrapped rest, if there is any.
        const int first = m_readOffset + used <= m_size ? used : m_size - m_readOffset;
        std::memcpy(larger, m_buffer + m_readOffset, static_cast<size_t>(first));
        std::memcpy(larger + first, m_buffer, static_cast<size_t>(used - first));
    }
    std::free(m_buffer);
    m_buffer = larger;
    m_size = bytes;
    m_readOffset = 0;
    m_writeOffset = used;
    // Exactly as many bytes as are stored: the queue is full.
    m_full = used > 0 && used == bytes;
    // In a full queue the write offset equals the size; this brings it back to 0, where it meets
    // the read offset and m_full decides.
    Wrap();
    return 0;
}

int AVAudioFIFO::ResizeTo(int frames)
{
    const int64_t bytes = static_cast<int64_t>(frames) * m_frameSize;
    return bytes >= 0 && bytes <= INT32_MAX ? resizeto(static_cast<int>(bytes)) : -1;
}

// Negative frames shrink the buffer, down to the stored amount at most. Like ResizeTo, this takes
// no lock.
int AVAudioFIFO::ResizeBy(int frames)
{
    const int64_t bytes = m_size + static_cast<int64_t>(frames) * m_frameSize;
    return bytes >= 0 && bytes <= INT32_MAX ? resizeto(static_cast<int>(bytes)) : -1;
}

// CircularAudioBuffer

CircularAudioBuffer::~CircularAudioBuffer()
{
    std::free(m_buffer);
}

// Replaces the buffer with zeroed memory and forgets the stored samples; the stream position
// stays. For sizes of 0 or less one float is still allocated, so a null result means only that
// memory ran out.
float* CircularAudioBuffer::SetSize(int samples)
{
    std::free(m_buffer);
    m_size = samples > 0 ? samples : 0;
    m_buffer = static_cast<float*>(
        std::calloc(static_cast<size_t>(samples > 0 ? samples : 1), sizeof(float)));
    if (m_buffer == nullptr)
        m_size = 0;
    m_writeIndex = 0;
    m_written = 0;
    return m_buffer;
}

// The samples stay in memory, but with a written count of 0 the read methods no longer hand them
// out.
void CircularAudioBuffer::Reset()
{
    m_writeIndex = 0;
    m_written = 0;
}

// Only the first `size` samples of the count matter, and the counter stops
// at the largest int instead of overflowing.
void CircularAudioBuffer::AddWritten(int count)
{
    m_written =
        static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(m_written) + count));
}

// endPosition is the stream position just after the last sample: 1000 samples ending at 5000 cover
// 4000..4999. Reads derive every older position from it, so successive blocks must follow on
// without gaps.
void CircularAudioBuffer::CopyIn(const float* source, int count, unsigned long long endPosition)
{
    if (count < 0 || (count > 0 && source == nullptr))
        return;
    // A block larger than the ring enlarges it to fit, which discards the earlier samples.
    if (count > m_size && SetSize(count) == nullptr)
        return;
    if (count > 0)
    {
        AddWritten(count);
        const int tail = m_size - m_writeIndex;
        if (count > tail)
        {
            std::memcpy(m_buffer + m_writeIndex, source, static_cast<size_t>(tail) * sizeof(float));
            std::memcpy(m_buffer, source + tail, static_cast<size_t>(count - tail) * sizeof(float));
            m_writeIndex = count - tail;
        }
        else
        {
            std::memcpy(m_buffer + m_writeIndex, source,
                        static_cast<size_t>(count) * sizeof(float));
            m_writeIndex += count;
            // Returning to 0 at once keeps the write index a valid position for the next sample.
            if (m_writeIndex >= m_size)
                m_writeIndex = 0;
        }
    }
    m_position = endPosition;
}

// Unlike CopyIn this does not enlarge the ring: a count beyond the size overwrites its own first
// samples, and the newest remain.
void CircularAudioBuffer::CopyInAdd2FloatMonoChannels(const float* a, const float* b, int count,
                                                      unsigned long long endPosition)
{
    if (m_size <= 0 || count < 0 || (count > 0 && (a == nullptr || b == nullptr)))
        return;
    AddWritten(count);
    for (int i = 0; i < count; i++)
    {
        m_buffer[m_writeIndex] = a[i] + b[i];
        if (++m_writeIndex >= m_size)
            m_writeIndex = 0;
    }
    m_position = endPosition;
}

int CircularAudioBuffer::AvailableSamples() const
{
    return m_written < m_size ? m_written : m_size;
}

// Copies the samples from position start on, all of them or none. After 250 samples into a ring of
// 100 with the position at 250, starts from 150 on are accepted and 140 is refused.
bool CircularAudioBuffer::CopyOut(unsigned long long start, float* target, int count) const
{
    if (count < 0 || m_size <= 0 || (count > 0 && target == nullptr))
        return false;
    // Comparing count with the distance avoids start + count, which could overflow.
    if (start > m_position || static_cast<unsigned long long>(count) > m_position - start)
        return false;
    const unsigned long long available = static_cast<unsigned long long>(AvailableSamples());
    const unsigned long long oldest = m_position >= available ? m_position - available : 0;
    if (start < oldest)
        return false;
    // start is at most `size` samples behind the position.
    int64_t index = m_writeIndex - static_cast<int64_t>(m_position - start);
    if (index < 0)
        index += m_size;
    for (int i = 0; i < count; i++)
    {
        target[i] = m_buffer[index];
        if (++index >= m_size)
            index = 0;
    }
    return true;
}

// Works from the write index alone, so it does not depend on the positions passed to the copy-in
// methods. Asking for more than is held copies nothing.
bool CircularAudioBuffer::CopyOutLastSamples(float* target, int count) const
{
    if (count < 0 || count > AvailableSamples() || (count > 0 && target == nullptr))
        return false;
    int index = m_writeIndex - count;
    if (index < 0)
        index += m_size;
    for (int i = 0; i < count; i++)
    {
        target[i] = m_buffer[index];
        if (++index >= m_size)
            index = 0;
    }
    return true;
}

// Returns how many samples can be read from start up to the newest. A result of 0 covers three
// cases: start is the current position, lies ahead of it, or has already been overwritten.
unsigned long long CircularAudioBuffer::AvailableSamplesFrom(unsigned long long start) const
{
    if (start > m_position)
        return 0;
    const unsigned long long available = static_cast<unsigned long long>(AvailableSamples());
    const unsigned long long oldest = m_position >= available ? m_position - available : 0;
    return start >= oldest ? m_position - start : 0;
}

// Takes the larger of the first two arguments, then caps it at high, so value and lower bound may
// come in either order. If the lower bound exceeds high, high wins: clamp(1, 5, 3) gives 3.
double clamp(double x1, double x2, double high)
{
    const double value = x2 > x1 ? x2 : x1;
    return high < value ? high : value;
}

float clampf(float x1, float x2, float high)
{
    const float value = x2 > x1 ? x2 : x1;
    return high < value ? high : value;
}
