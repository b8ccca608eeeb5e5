#pragma once
// Time: a length of time or a position in time as signed 64-bit microseconds,
// with frame conversions under a time-code type and three text forms: the
// time code "hh:mm:ss:ff", its hundredths variant "hh:mm:ss.cc" and the
// spelled-out "1 hour 2 mins 3 secs". A plain value: no allocation, no lock.
//
// Negative times compare and add like any other; the text forms and the
// packed time code treat them as invalid. Every intermediate of the time-code
// arithmetic is 64-bit, so times of thousands of hours do not wrap.
#include <cstdint>

// Frame rate of the frame conversions and time codes. Values above 9 count
// as 25 frames per second, so the type is open for any int32.
enum timecodetype : int32_t
{
    kTimeCodeHundredths = 0, // 100 "frames", shown as hundredths of a second
    kTimeCodeCustom = 1,     // the rate the caller passes
    kTimeCode100 = 2,
    kTimeCode75 = 3,
    kTimeCode30 = 4,
    kTimeCode2997 = 5, // 29.97 as the single-precision value
    kTimeCode2997Drop = 6,
    kTimeCode25 = 7,
    kTimeCode24 = 8,
    kTimeCode18 = 9,
};

class Time
{
public:
    // Buffer sizes, terminator included. A time code has two-digit fields:
    // hours of 100 or more give dashes, a frame field above 99 shows as 99.
    static constexpr int kSMPTEStringSize = 12;
    // Three numbers of up to 11 characters with their units.
    static constexpr int kLongStringSize = 56;

    static constexpr int64_t kMicrosPerSecond = 1000000;
    static constexpr int64_t kMicrosPerMinute = 60000000;
    static constexpr int64_t kMicrosPerHour = 3600000000LL;

    constexpr Time() = default;
    constexpr explicit Time(int64_t microseconds) : m_microseconds(microseconds) {}
    // The time a time-code text gives (see Set); 0 when the text is refused.
    Time(const char* text, timecodetype type, float rate);
    // The time of a frame count (see Set).
    Time(long long frames, timecodetype type, float rate);

    // Reads "h:m:s:f" (frames at `rate`, whatever the type) or "h:m:s.cc"
    // (hundredths). Missing fields read as 0. Returns 0, or P_BAD_VALUE for a
    // null text or a frame field with a rate that is not positive; the time
    // is then unchanged.
    int32_t Set(const char* text, timecodetype type, float rate);
    // frames x 1000000 / fps + 0.05, truncated toward zero; a rate that is
    // not positive gives 0. Results beyond the 64-bit range saturate.
    void Set(long long frames, timecodetype type, float rate);

    int64_t Microseconds() const { return m_microseconds; }
    void SetMicroseconds(int64_t microseconds) { m_microseconds = microseconds; }

    // Frames per second of a type; `rate` only counts for kTimeCodeCustom.
    static float FramesPerSecond(timecodetype type, float rate);

    // microseconds x fps / 1000000 + 0.05 (nearest: + 0.5), truncated.
    int64_t ConvertToFrames(timecodetype type, float rate) const;
    int64_t ConvertToNearestFrame(timecodetype type, float rate) const;

    // Hours (capped at 255), minutes, seconds and the frame field (capped at
    // 255) from the top byte down; 0 for a negative time.
    uint32_t GetSMPTE(timecodetype type, float rate) const;
    // Writes the time code into a buffer of kSMPTEStringSize bytes; dashes
    // for a negative time or one of 100 hours or more.
    void GetSMPTEString(char* buffer, timecodetype type, float rate) const;
    // Writes the spelled-out form into a buffer of kLongStringSize bytes;
    // the fraction of a second is dropped.
    void GetLongString(char* buffer) const;

    bool operator==(const Time& other) const { return m_microseconds == other.m_microseconds; }
    bool operator!=(const Time& other) const { return m_microseconds != other.m_microseconds; }
    bool operator<(const Time& other) const { return m_microseconds < other.m_microseconds; }
    bool operator<=(const Time& other) const { return m_microseconds <= other.m_microseconds; }
    bool operator>(const Time& other) const { return m_microseconds > other.m_microseconds; }
    bool operator>=(const Time& other) const { return m_microseconds >= other.m_microseconds; }
    // Sums and differences saturate at the ends of the 64-bit range.
    Time operator+(const Time& other) const;
    Time operator-(const Time& other) const;

private:
    int64_t m_microseconds = 0;
};

static_assert(sizeof(Time) == 8, "Time is one 64-bit count");
