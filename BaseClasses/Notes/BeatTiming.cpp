/*
 * Keeps the tick at which each beat of a bar begins and converts positions between the even grid
 * and this moved one. Both mappings split a position into bar start and offset, look for the beat
 * that holds the offset and interpolate linearly inside it. Beat and bar lengths come from the
 * signature, so changing it sends the table through Reset(). A record stores the signature ahead
 * of the positions because its numerator tells how many follow.
 */
#include "BeatTiming.h"

#include "IntegerMath.h"
#include "PBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Fills all 17 entries, whereas Reset() rewrites none past the numerator.
BeatTiming::BeatTiming()
{
    const int beat = BeatLengthOf(m_signature);
    for (int k = 0; k < kEntryCount; k++)
        positions[k] = k * beat;
}

// Falls back to 256 rather than zero, since both mappings divide by the beat length.
int BeatTiming::BeatLengthOf(Signature signature)
{
    const int num = signature.numerator;
    if (num < 1 || num > kMaxBeats)
        return 256;
    const int beat = signature.TicksPerBeat();
    return beat > 0 ? beat : 256;
}

// A 6/8 bar is 6 * 128 = 768 ticks; the fallback keeps the modulo in the mappings off zero.
int BeatTiming::BarLengthOf(Signature signature)
{
    const int num = signature.numerator;
    if (num < 1 || num > kMaxBeats || signature.TicksPerBeat() == 0)
        return 256;
    return num * signature.TicksPerBeat();
}

void BeatTiming::SetSignature(Signature signature)
{
    if (signature != m_signature)
    {
        // Stored first, because Reset() takes the numerator and beat length from it.
        m_signature = signature;
        Reset();
    }
}

void BeatTiming::Reset()
{
    const int num = Numerator();
    if (num < 0)
        return;
    const int beat = BeatLengthOf(m_signature);
    for (int k = 0; k <= std::min(num, kMaxBeats); k++)
        positions[k] = k * beat;
}

void BeatTiming::Reset(int k)
{
    k = std::clamp(k, 0, kMaxBeats - 1);
    positions[k] = k * BeatLengthOf(m_signature);
}

// A positive result is a late beat: in 4/4, entry 1 at 300 gives 300 - 256 = 44. The subtraction
// is 64-bit because an entry can hold any int32 value.
int BeatTiming::GetAdjustmentIn1024th(int k) const
{
    if (k < 0 || k >= kEntryCount)
        return 0;
    return ClampToInt(static_cast<int64_t>(positions[k]) - k * BeatLengthOf(m_signature));
}

// Reads entry k + 1 as well, so k must stay within 0..15. A beat counts as moved when only its end
// is, because its length has changed too.
bool BeatTiming::IsBeatMoved(int k) const
{
    const int beat = BeatLengthOf(m_signature);
    return positions[k] != k * beat || positions[k + 1] != (k + 1) * beat;
}

int BeatTiming::MapNormalToTransformed(int position) const
{
    const int num = Numerator();
    // A zero numerator has no beats to take a beat index modulo.
    if (num == 0)
        return position;
    const int bar = BarLengthOf(m_signature);
    const int beat = BeatLengthOf(m_signature);
    const int inBar = position % bar;
    const int barStart = position - inBar;
    const int16_t k =
        static_cast<int16_t>(static_cast<int16_t>(inBar / beat) % static_cast<int16_t>(num));
    // Positions before zero give a negative beat, which has no entry.
    if (k < 0 || k >= kMaxBeats)
        return position;
    if (!IsBeatMoved(k))
        return position;
    const int64_t nominal = static_cast<int64_t>(barStart) + k * beat;
    const int64_t t0 = static_cast<int64_t>(barStart) + positions[k];
    const int64_t t1 = static_cast<int64_t>(barStart) + positions[k + 1];
    // In 4/4 with entry 1 moved to 300, position 1152 has bar start 1024 and beat 0: 300 * 128 /
    // 256 = 150, giving 1174.
    const float moved = static_cast<float>(t1 - t0) * static_cast<float>(position - nominal) /
                        static_cast<float>(beat);
    return ClampToInt(t0 + TruncToInt(moved));
}

int BeatTiming::MapTransformedToNormal(int position) const
{
    const int num = Numerator();
    if (num < 0)
        return 0;
    const int bar = BarLengthOf(m_signature);
    const int beat = BeatLengthOf(m_signature);
    const int inBar = position % bar;
    const int barStart = position - inBar;
    // Beat k spans entries k and k + 1, and the table ends at entry 16.
    const int last = std::min(num, kMaxBeats - 1);
    for (int k = 0; k <= last; k++)
    {
        // The half-open test also guarantees that the divisor below is at least 1. Reversing the
        // example above, offset 150 lies in 0..300, so 256 * 150 / 300 = 128 and 1174 maps back to
        // 1152.
        if (positions[k] <= inBar && inBar < positions[k + 1])
        {
            if (!IsBeatMoved(k))
                return position;
            const float normal =
                static_cast<float>(beat) *
                static_cast<float>(static_cast<int64_t>(inBar) - positions[k]) /
                static_cast<float>(static_cast<int64_t>(positions[k + 1]) - positions[k]);
            return ClampToInt(static_cast<int64_t>(barStart) + k * beat + TruncToInt(normal));
        }
    }
    return 0;
}

void BeatTiming::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    m_signature.Flatten(buffer);
    const int num = Numerator();
    const int beat = BeatLengthOf(m_signature);
    // Beats past the table cannot be moved: they are written in place.
    for (int k = 0; k <= num; k++)
        buffer += static_cast<int32_t>(k < kEntryCount ? positions[k] : k * beat);
}

int BeatTiming::Unflatten(PBuffer& buffer)
{
    if (buffer.cursor < 0 || buffer.cursor >= buffer.capacity)
        return -1;
    int32_t tag = 0;
    buffer -= tag;
    if (tag != kRecordTag)
        return -1;
    int16_t version = 0;
    buffer -= version;
    if (version != kRecordVersion)
        return -1;
    Signature signature;
    if (signature.Unflatten(buffer) != 0)
        return -1;
    const int num = static_cast<signed char>(signature.numerator);
    int32_t read[kEntryCount];
    // Starts from the current table, so entries the record does not cover keep their values.
    std::memcpy(read, positions, sizeof(read));
    if (num >= 0)
    {
        const int64_t remaining = static_cast<int64_t>(buffer.capacity) - buffer.cursor;
        // Checked before the loop, so a short record fails before any position is read; numerator
        // 4 needs 5 * 4 = 20 bytes.
        if (static_cast<int64_t>(num + 1) * 4 > remaining)
            return -1;
        // Entries past the table are read over and dropped.
        for (int k = 0; k <= num; k++)
        {
            int32_t value = 0;
            buffer -= value;
            if (k < kEntryCount)
                read[k] = value;
        }
    }
    // Members are assigned only here, after the last possible failure, which leaves the object
    // unchanged on every -1.
    m_signature = signature;
    std::memcpy(positions, read, sizeof(read));
    return 0;
}
