#include "Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "UtilityErrors.h"

namespace
{

constexpr int64_t kOneTwoThree = 3723480000; // 01:02:03 and 0.48 s

std::string SMPTEString(const Time& t, timecodetype type, float rate = 0.0f)
{
    char buffer[Time::kSMPTEStringSize];
    t.GetSMPTEString(buffer, type, rate);
    return buffer;
}

std::string LongString(const Time& t)
{
    char buffer[Time::kLongStringSize];
    t.GetLongString(buffer);
    return buffer;
}

} // namespace

TEST(Time, ReadsTimeCodeTexts)
{
    struct Row
    {
        const char* text;
        float rate;
        int64_t us;
    };
    const Row rows[] = {
        {"01:02:03:12", 25.0f, kOneTwoThree},
        {"00:00:01.50", 0.0f, 1500000},
        // A single digit after the full stop still counts hundredths.
        {"00:00:01.5", 0.0f, 1050000},
        // Any character separates, and missing fields read as 0.
        {"1-2-3-12", 25.0f, kOneTwoThree},
        {"01:02", 0.0f, 3720000000},
        {"", 0.0f, 0},
        {"7", 0.0f, 25200000000},
        // strtol rules: leading blanks and signs.
        {" 1: 2: 3: 12", 25.0f, kOneTwoThree},
        {"-1:00:00:00", 25.0f, -3600000000},
        // Frames go through single precision: 1 / 29.97 s truncated.
        {"00:00:00:01", 29.97f, 33366},
        // A frame field of 0 needs no rate.
        {"00:00:05:00", 0.0f, 5000000},
        // Letters read as 0 and the reader still advances.
        {"ab:cd", 0.0f, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        Time t(row.text, kTimeCode25, row.rate);
        EXPECT_EQ(t.Microseconds(), row.us);
    }
}

TEST(Time, TextReaderIgnoresTheTypeAndRefusesBadRates)
{
    // The rate argument decides, not the type.
    EXPECT_EQ(Time("00:00:00:15", kTimeCode24, 30.0f).Microseconds(), 500000);

    Time t(int64_t{42});
    EXPECT_EQ(t.Set("00:00:01:12", kTimeCode25, 0.0f), P_BAD_VALUE);
    EXPECT_EQ(t.Set("00:00:01:12", kTimeCode25, -25.0f), P_BAD_VALUE);
    EXPECT_EQ(t.Set("00:00:01:12", kTimeCode25, std::numeric_limits<float>::quiet_NaN()),
              P_BAD_VALUE);
    EXPECT_EQ(t.Set(nullptr, kTimeCode25, 25.0f), P_BAD_VALUE);
    EXPECT_EQ(t.Microseconds(), 42);
    EXPECT_EQ(Time(static_cast<const char*>(nullptr), kTimeCode25, 25.0f).Microseconds(), 0);
}

TEST(Time, LongTimeCodesDoNotWrap)
{
    // 700 hours pass the 32-bit limit of seconds x 1000000 long before the
    // hour count itself does; 600000 hours pass 32-bit seconds.
    EXPECT_EQ(Time("700:00:00:00", kTimeCode25, 25.0f).Microseconds(), 700 * Time::kMicrosPerHour);
    EXPECT_EQ(Time("600000:00:00.00", kTimeCode25, 25.0f).Microseconds(),
              600000 * Time::kMicrosPerHour);
    // Fields are held in 32 bits; the largest still multiplies without wrapping.
    EXPECT_EQ(Time("2147483647:00:00", kTimeCode25, 25.0f).Microseconds(),
              int64_t{2147483647} * Time::kMicrosPerHour);
    EXPECT_EQ(Time("99999999999:00:00", kTimeCode25, 25.0f).Microseconds(),
              int64_t{2147483647} * Time::kMicrosPerHour);
    // A tiny rate makes an enormous frame time: it saturates.
    EXPECT_EQ(Time("0:0:0:1000000", kTimeCode25, 1e-30f).Microseconds(),
              std::numeric_limits<int64_t>::max());

    const Time long1000(1000 * Time::kMicrosPerHour + 61 * Time::kMicrosPerSecond);
    EXPECT_EQ(LongString(long1000), "1000 hours 1 min 1 sec");
    EXPECT_EQ(long1000.GetSMPTE(kTimeCode25, 0.0f), 0xFF010100u);
    EXPECT_EQ(long1000.ConvertToFrames(kTimeCode25, 0.0f), 90001525);

    const Time longest(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(LongString(longest), "2562047788 hours 0 min 54 secs");
    EXPECT_EQ(SMPTEString(longest, kTimeCode25), "--:--:--:--");
    EXPECT_EQ((longest + Time(1)).Microseconds(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ((Time(std::numeric_limits<int64_t>::min()) - Time(1)).Microseconds(),
              std::numeric_limits<int64_t>::min());
}

TEST(Time, FrameConversions)
{
    struct Row
    {
        timecodetype type;
        float rate;
        long long frames;
        int64_t us;
    };
    const Row rows[] = {
        {kTimeCode30, 0.0f, 30, 1000000},
        {kTimeCode2997, 0.0f, 1, 33366},
        {kTimeCode2997Drop, 0.0f, 1, 33366},
        {kTimeCode25, 0.0f, 93087, kOneTwoThree},
        {kTimeCodeHundredths, 0.0f, 150, 1500000},
        {kTimeCode100, 0.0f, 1, 10000},
        {kTimeCode75, 0.0f, 75, 1000000},
        {kTimeCode24, 0.0f, 1, 41666},
        {kTimeCode18, 0.0f, 18, 1000000},
        {kTimeCodeCustom, 50.0f, 1, 20000},
        {static_cast<timecodetype>(42), 0.0f, 25, 1000000},
        // Truncation toward zero, after adding 0.05.
        {kTimeCode25, 0.0f, -1, -39999},
        // A rate that is not positive gives 0.
        {kTimeCodeCustom, 0.0f, 10, 0},
        {kTimeCodeCustom, -5.0f, 10, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " frames " << row.frames);
        EXPECT_EQ(Time(row.frames, row.type, row.rate).Microseconds(), row.us);
    }

    EXPECT_EQ(Time(kOneTwoThree).ConvertToFrames(kTimeCode25, 0.0f), 93087);
    // 0.94 of a frame: + 0.05 truncates down, + 0.5 rounds up.
    EXPECT_EQ(Time(37600).ConvertToFrames(kTimeCode25, 0.0f), 0);
    EXPECT_EQ(Time(37600).ConvertToNearestFrame(kTimeCode25, 0.0f), 1);
    // 0.96 of a frame reaches the next with + 0.05.
    EXPECT_EQ(Time(38400).ConvertToFrames(kTimeCode25, 0.0f), 1);
    EXPECT_EQ(Time(1000000).ConvertToFrames(kTimeCodeCustom, 0.0f), 0);
    EXPECT_EQ(Time::FramesPerSecond(kTimeCode2997, 0.0f), 29.97f);
    EXPECT_EQ(static_cast<double>(Time::FramesPerSecond(kTimeCode2997, 0.0f)), 29.969999313354492);
}

TEST(Time, TimeCodeTexts)
{
    const Time t(kOneTwoThree);
    EXPECT_EQ(SMPTEString(t, kTimeCode25), "01:02:03:12");
    EXPECT_EQ(SMPTEString(t, kTimeCodeHundredths), "01:02:03.48");
    EXPECT_EQ(t.GetSMPTE(kTimeCode25, 0.0f), 0x0102030Cu);
    EXPECT_EQ(t.GetSMPTE(kTimeCodeHundredths, 0.0f), 0x01020330u);

    struct Row
    {
        int64_t us;
        timecodetype type;
        float rate;
        const char* text;
        uint32_t packed;
    };
    const Row rows[] = {
        {0, kTimeCode30, 0.0f, "00:00:00:00", 0},
        // + 0.05 lifts the last frame of a second to the frame count itself.
        {999999, kTimeCode30, 0.0f, "00:00:00:30", 0x1E},
        {966666, kTimeCode30, 0.0f, "00:00:00:29", 0x1D},
        // ... and the last hundredth to 100, which the text shows as 99.
        {999999, kTimeCodeHundredths, 0.0f, "00:00:00.99", 0x64},
        {995000, kTimeCodeHundredths, 0.0f, "00:00:00.99", 0x63},
        // 0.5 s at 29.97 frames: 14.985 in single precision, + 0.05.
        {500000, kTimeCode2997, 0.0f, "00:00:00:15", 0x0F},
        {99 * Time::kMicrosPerHour + 3599900000, kTimeCode24, 0.0f, "99:59:59:21", 0x633B3B15},
        {100 * Time::kMicrosPerHour, kTimeCode30, 0.0f, "--:--:--:--", 0x64000000},
        {100 * Time::kMicrosPerHour, kTimeCodeHundredths, 0.0f, "--:--:--.--", 0x64000000},
        {-1, kTimeCode25, 0.0f, "--:--:--:--", 0},
        {-1, kTimeCodeHundredths, 0.0f, "--:--:--.--", 0},
        // A three-digit frame field shows as 99 and packs as 255 instead of
        // spilling into the seconds.
        {999000, kTimeCodeCustom, 1000.0f, "00:00:00:99", 0xFF},
        {999000, kTimeCodeCustom, 0.0f, "00:00:00:00", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.us);
        const Time time(row.us);
        EXPECT_EQ(SMPTEString(time, row.type, row.rate), row.text);
        EXPECT_EQ(time.GetSMPTE(row.type, row.rate), row.packed);
    }
}

TEST(Time, SpelledOutTexts)
{
    struct Row
    {
        int64_t seconds;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 sec"},
        {1, "1 sec"},
        {5, "5 secs"},
        {61, "1 min 1 sec"},
        {120, "2 mins 0 sec"},
        {3600, "1 hour 0 min 0 sec"},
        {7322, "2 hours 2 mins 2 secs"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(LongString(Time(row.seconds * Time::kMicrosPerSecond)), row.text);
    }
    EXPECT_EQ(LongString(Time(5999999)), "5 secs");
    EXPECT_EQ(LongString(Time(-1)), "--:--:--");
}

TEST(Time, ComparesAndAdds)
{
    const Time a(-5);
    const Time b(7);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == Time(-5));
    EXPECT_EQ((a + b).Microseconds(), 2);
    EXPECT_EQ((a - b).Microseconds(), -12);
    EXPECT_EQ(Time().Microseconds(), 0);
}
