// SoundFile: the front forwards to the WAV or AIFF class of its type.
#include "SoundFile.h"
#include "AIFFFile.h"

#include "AudioFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using audio_test::Tag;

// Drives SoundFile through its own calls only, with type 3 for WAV and type 4 for AIFF. An unknown
// type, 5 here, gives -10 from the status calls, null from the lookups and 0 from AddInfo, and a
// later SetTo with a valid type doesn't revive the object. For the known types one object writes a
// file inside a block, and a second reads it back once the first is destroyed.
TEST(SoundFileTest, UnknownTypeAnswersEverythingWithMinusTen)
{
    cantivo_test::TempDir dir;
    SoundFile file((dir / "x").c_str(), 5, 1);
    short buffer[4] = {};
    int count = 2;
    EXPECT_EQ(file.InitCheck(), -10);
    EXPECT_EQ(file.ReadFrames(buffer, &count), -10);
    EXPECT_EQ(file.WriteFrames(buffer, 2), -10);
    EXPECT_EQ(file.SeekToFrame(1), -10);
    AudioFormat format{1, 1, 16, 8000};
    EXPECT_EQ(file.Init(&format), -10);
    EXPECT_EQ(file.Format(), nullptr);
    EXPECT_EQ(file.GetInfo(int(Tag("INAM"))), nullptr);
    EXPECT_EQ(file.GetInfoAt(0, nullptr), nullptr);
    EXPECT_EQ(file.AddInfo(Tag("INAM"), "x"), 0);
    EXPECT_EQ(file.SetTo((dir / "x").c_str(), 3, 1), -10);
    EXPECT_EQ(file.InitCheck(), -10);
}

TEST(SoundFileTest, WritesAndReadsBothTypes)
{
    cantivo_test::TempDir dir;
    struct Case
    {
        int type;
        AudioFormat format;
        const char* form; // bytes 8..11
    } cases[] = {
        {3, {1, 2, 16, 44100}, "WAVE"},
        {3, {3, 1, 32, 48000}, "WAVE"},
        {4, {1, 2, 16, 44100}, "AIFF"},
        {4, {3, 1, 32, 48000}, "AIFC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.form) + " kind " + std::to_string(c.format.kind));
        const std::string path = dir / "s.snd";
        // A frame is 4 bytes in all four cases (2 x 16 bits or 1 x 32), so one int32_t holds one
        // frame. The 64 frames written fill the first half of the 128 entries.
        std::vector<int32_t> frames(64 * size_t(c.format.channels) * c.format.bits / 32 + 64);
        for (size_t i = 0; i < frames.size(); i++)
            frames[i] = int32_t(i * 1000);
        {
            SoundFile file(path.c_str(), c.type, 1);
            ASSERT_EQ(file.InitCheck(), 0);
            ASSERT_EQ(file.Init(&c.format), 0);
            EXPECT_EQ(file.AddInfo(Tag("INAM"), "Front"), 0);
            EXPECT_EQ(file.WriteFrames(frames.data(), 64), 0);
        }
        const auto bytes = cantivo_test::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(audio_test::Text(bytes, 8, 4), c.form);

        SoundFile back(path.c_str(), c.type, 0);
        // Float AIFF-C is refused by the AIFF reader; the WAV reader takes it.
        const bool refused = c.type == 4 && c.format.kind == 3;
        // The -3 doesn't shut the object: format, texts, seeking and reading below must still work
        // on the refused file.
        EXPECT_EQ(back.InitCheck(), refused ? -3 : 0);
        ASSERT_NE(back.Format(), nullptr);
        EXPECT_EQ(back.Format()->kind, c.format.kind);
        EXPECT_EQ(back.Format()->sampleRate, c.format.sampleRate);
        EXPECT_STREQ(back.GetInfo(int(Tag("INAM"))), "Front");
        int id = 0;
        EXPECT_STREQ(back.GetInfoAt(0, &id), "Front");
        EXPECT_EQ(back.SeekToFrame(10), 0);
        std::vector<int32_t> read(frames.size());
        int count = 2;
        ASSERT_EQ(back.ReadFrames(read.data(), &count), 0);
        EXPECT_EQ(count, 2);
        if (c.type == 3) // WAV frames come back as written
        {
            // After SeekToFrame(10) the first frame read is entry 10: 10 * 2 * 16 / 32 = 10, and
            // 10 * 1 * 32 / 32 = 10.
            EXPECT_EQ(read[0], frames[size_t(10 * c.format.channels * c.format.bits / 32)]);
        }
        // Re-opening with the constructor's type works, another type gives -10.
        EXPECT_EQ(back.SetTo(path.c_str(), c.type, 0), refused ? -3 : 0);
        // 7 - type swaps 3 and 4, so this asks a WAV object for AIFF and the other way round.
        EXPECT_EQ(back.SetTo(path.c_str(), 7 - c.type, 0), -10);
    }
}
