/*
 * Converts a signed 64-bit microsecond count to and from time code text, frame counts, packed
 * bytes and readable durations. Both Set overloads write the count; the const methods only read
 * it, so no call order is needed beyond setting a value first. Output as fields goes through
 * Break, while frame counts are computed straight from the total. The helpers at the top clamp
 * instead of overflowing, and the conversions that divide or multiply by a frame rate test it with
 * IsUsableRate first.
 */
#include "Time.h"

#include "UtilityErrors.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Truncates toward zero like a cast, but a NaN gives 0 and values beyond the
// 64-bit range saturate instead of being undefined.
int64_t TruncateToInt64(double v)
{
    if (v != v)
        return 0;
    // The bound is 2^63, the first double above the 64-bit range. kInt64Max itself has no exact
    // double, so comparing with it would round to this same value.
    if (v >= 9223372036854775808.0)
        return kInt64Max;
    if (v <= -9223372036854775808.0)
        return kInt64Min;
    return static_cast<int64_t>(v);
}

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kInt64Max : kInt64Min;
    return sum;
}

int64_t SaturatingSubtract(int64_t a, int64_t b)
{
    int64_t difference;
    // Here overflow needs operands of opposite sign: subtracting a negative b runs off the top, a
    // positive b off the bottom.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? kInt64Max : kInt64Min;
    return difference;
}

bool IsUsableRate(float fps)
{
    // NaN fails the first comparison and infinity the second, so callers may divide by an accepted
    // rate.
    return fps > 0.0f && fps <= std::numeric_limits<float>::max();
}

// A time code field as the reader holds it: 32 bits, saturated.
int32_t ReadField(const char* p, const char** end)
{
    char* stop = nullptr;
    // Without digits strtol returns 0 and leaves stop at p, so an empty field counts as zero. The
    // clamps below matter where long is wider than 32 bits.
    const long v = std::strtol(p, &stop, 10);
    *end = stop;
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A non-negative time broken into hours, minutes, seconds and the rest.
struct TimeCodeParts
{
    int64_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t frames; // frames, or hundredths for type 0
};

// Splits by repeated remainder. For example, 3,725,500,000 us gives 1 h, 2 min, 5 s and a fraction
// of 500,000 us, which is 50 hundredths or, at 25 fps, frame 12. The caller must rule out negative
// times.
TimeCodeParts Break(int64_t us, timecodetype type, float rate)
{
    TimeCodeParts parts{};
    parts.hours = us / Time::kMicrosPerHour;
    int64_t rest = us % Time::kMicrosPerHour;
    parts.minutes = static_cast<int32_t>(rest / Time::kMicrosPerMinute);
    rest %= Time::kMicrosPerMinute;
    parts.seconds = static_cast<int32_t>(rest / Time::kMicrosPerSecond);
    const int64_t fraction = rest % Time::kMicrosPerSecond;

    // The products are single precision on purpose: the frame digits of
    // stored time codes depend on that rounding.
    float frames;
    if (type == kTimeCodeHundredths)
    {
        frames = static_cast<float>(fraction) * 0.0001f;
    }
    else
    {
        const float fps = Time::FramesPerSecond(type, rate);
        // Hours, minutes and seconds are already filled in, so an unusable custom rate only leaves
        // the frame field at 0.
        if (!IsUsableRate(fps))
            return parts;
        frames = static_cast<float>(fraction) * fps * 0.000001f;
    }
    // The 0.05 makes up for start times cut to whole microseconds: frame 1 at 30 fps is stored as
    // 33,333 us, which yields 0.99999 and would otherwise show as frame 0.
    const int64_t f = TruncateToInt64(static_cast<double>(frames) + 0.05);
    parts.frames = static_cast<int32_t>(
        f > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : f);
    return parts;
}

} // namespace

Time::Time(const char* text, timecodetype type, float rate)
{
    Set(text, type, rate);
}

Time::Time(long long frames, timecodetype type, float rate)
{
    Set(frames, type, rate);
}

// Only the custom type looks at rate, and it is returned unchecked. Unknown types count as 25 fps.
float Time::FramesPerSecond(timecodetype type, float rate)
{
    switch (type)
    {
    case kTimeCodeHundredths:
    case kTimeCode100:
        return 100.0f;
    case kTimeCodeCustom:
        return rate;
    case kTimeCode75:
        return 75.0f;
    case kTimeCode30:
        return 30.0f;
    case kTimeCode2997:
    case kTimeCode2997Drop:
        return 29.97f;
    case kTimeCode24:
        return 24.0f;
    case kTimeCode18:
        return 18.0f;
    case kTimeCode25:
    default:
        return 25.0f;
    }
}

// Fields fill from the left, so "10:30" means ten hours and thirty minutes. At rate 25,
// "01:02:03:12" gives 3,723,480,000 us, while "01:02:03.12" gives 3,723,120,000 us.
int32_t Time::Set(const char* text, timecodetype, float rate)
{
    if (text == nullptr)
        return P_BAD_VALUE;

    // Four fields; after each, its digits and exactly one separator of any
    // kind are skipped. The reader never steps past the terminator.
    int32_t fields[4] = {};
    // Only the separator after the third field decides whether the last one holds hundredths (a
    // dot) or frames.
    char separatorBeforeLast = 0;
    const char* p = text;
    for (int i = 0; i < 4 && *p != '\0'; ++i)
    {
        fields[i] = ReadField(p, &p);
        if (*p == '\0')
            break;
        if (i == 2)
            separatorBeforeLast = *p;
        ++p;
    }

    // 64-bit throughout: 32-bit hours would wrap after 596 hours.
    const int64_t seconds =
        static_cast<int64_t>(fields[0]) * 3600 + static_cast<int64_t>(fields[1]) * 60 + fields[2];
    // Even three saturated fields stay below 7.9e18 us, so this product fits in 64 bits.
    int64_t us = seconds * kMicrosPerSecond;
    const int32_t last = fields[3];
    if (separatorBeforeLast == '.')
    {
        us = SaturatingAdd(us, static_cast<int64_t>(last) * 10000);
    }
    else if (last != 0)
    {
        // Frames count at the rate argument, whatever the type says.
        if (!IsUsableRate(rate))
            return P_BAD_VALUE;
        const float frameMicros = static_cast<float>(last) * 1000000.0f / rate;
        us = SaturatingAdd(us, TruncateToInt64(frameMicros));
    }
    // Stored only once everything has been accepted; a P_BAD_VALUE return leaves the previous time
    // in place.
    m_microseconds = us;
    return P_OK;
}

void Time::Set(long long frames, timecodetype type, float rate)
{
    const float fps = FramesPerSecond(type, rate);
    if (!IsUsableRate(fps))
    {
        // Unlike the text overload, an unusable rate resets the time to zero, with no error
        // reported.
        m_microseconds = 0;
        return;
    }
    m_microseconds =
        TruncateToInt64(static_cast<double>(frames) * 1000000.0 / static_cast<double>(fps) + 0.05);
}

int64_t Time::ConvertToFrames(timecodetype type, float rate) const
{
    const float fps = FramesPerSecond(type, rate);
    if (!IsUsableRate(fps))
        return 0;
    // Counts whole frames, with the same 0.05 allowance as Break, so a frame number stored by Set
    // as 33,333 us at 30 fps reads back as 1.
    return TruncateToInt64(
        static_cast<double>(m_microseconds) * static_cast<double>(fps) / 1000000.0 + 0.05);
}

int64_t Time::ConvertToNearestFrame(timecodetype type, float rate) const
{
    const float fps = FramesPerSecond(type, rate);
    if (!IsUsableRate(fps))
        return 0;
    // Half a frame rounds up here: 20,000 us at 25 fps gives 1, where ConvertToFrames gives 0.
    return TruncateToInt64(
        static_cast<double>(m_microseconds) * static_cast<double>(fps) / 1000000.0 + 0.5);
}

// Packs one field per byte, hours highest: 1 h 2 min 3 s and frame 12 become 0x0102030C. A
// negative time returns 0, the same as time zero.
uint32_t Time::GetSMPTE(timecodetype type, float rate) const
{
    if (m_microseconds < 0)
        return 0;
    const TimeCodeParts parts = Break(m_microseconds, type, rate);
    // Each field keeps to its byte, so a large frame field cannot spill into
    // the seconds.
    const uint32_t hours = parts.hours > 255 ? 255u : static_cast<uint32_t>(parts.hours);
    const uint32_t frames = parts.frames > 255 ? 255u : static_cast<uint32_t>(parts.frames);
    return (hours << 24) | (static_cast<uint32_t>(parts.minutes) << 16) |
           (static_cast<uint32_t>(parts.seconds) << 8) | frames;
}

void Time::GetSMPTEString(char* buffer, timecodetype type, float rate) const
{
    if (buffer == nullptr)
        return;
    const bool hundredths = type == kTimeCodeHundredths;
    // Three hour digits would not fit the fixed layout, so 100 hours or more show as dashes, like
    // negative times.
    if (m_microseconds < 0 || m_microseconds / kMicrosPerHour >= 100)
    {
        std::snprintf(buffer, kSMPTEStringSize, "%s", hundredths ? "--:--:--.--" : "--:--:--:--");
        return;
    }
    const TimeCodeParts parts = Break(m_microseconds, type, rate);
    // The caller's 12 bytes hold two frame digits. The + 0.05 can lift the
    // last hundredth of a second to 100, and custom rates above 99 go
    // further; those show as 99.
    const int frames = parts.frames > 99 ? 99 : parts.frames;
    std::snprintf(buffer, kSMPTEStringSize,
                  hundredths ? "%02d:%02d:%02d.%02d" : "%02d:%02d:%02d:%02d",
                  static_cast<int>(parts.hours), parts.minutes, parts.seconds, frames);
}

void Time::GetLongString(char* buffer) const
{
    if (buffer == nullptr)
        return;
    if (m_microseconds < 0)
    {
        std::snprintf(buffer, kLongStringSize, "%s", "--:--:--");
        return;
    }
    // The hundredths type ignores the rate, so 0 is harmless here; the frame field goes unused.
    const TimeCodeParts parts = Break(m_microseconds, kTimeCodeHundredths, 0.0f);
    const auto plural = [](int64_t n) { return n >= 2 ? "s" : ""; };
    const long long hours = parts.hours;
    // Once a larger unit is shown, the smaller ones follow even at zero: 7,260 seconds reads "2
    // hours 1 min 0 sec".
    if (hours > 0)
        std::snprintf(buffer, kLongStringSize, "%lld hour%s %d min%s %d sec%s", hours,
                      plural(hours), parts.minutes, plural(parts.minutes), parts.seconds,
                      plural(parts.seconds));
    else if (parts.minutes > 0)
        std::snprintf(buffer, kLongStringSize, "%d min%s %d sec%s", parts.minutes,
                      plural(parts.minutes), parts.seconds, plural(parts.seconds));
    else
        std::snprintf(buffer, kLongStringSize, "%d sec%s", parts.seconds, plural(parts.seconds));
}

Time Time::operator+(const Time& other) const
{
    return Time(SaturatingAdd(m_microseconds, other.m_microseconds));
}

Time Time::operator-(const Time& other) const
{
    return Time(SaturatingSubtract(m_microseconds, other.m_microseconds));
}
